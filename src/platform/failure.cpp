#include "platform/failure.h"

#include <array>
#include <cstddef>

namespace telvaro {

namespace {

// In the order of Site; the non-recoverable report joins the name and the failure's
// detail ("Terminal/send"), so the failing operation can be told from it.
constexpr std::array siteNames = {
    "Unknown",
    "Startup",
    "Defaults/open",
    "Defaults/read",
    "Printer/width",
    "Startup/serial",
    "Startup/keys",
    "Printout",
    "Printout/on",
    "Terminal",
    "DefaultsEditor/line",
    "DefaultsEditor/save",
    "ParametersMenu/line",
    "KeyDirectory/file",
    "Dial/open",
    "Dial/strip",
    "Dial/manual",
    "FreeSpace",
    "FileList",
    "FilePrompt/open",
    "File/read",
    "ScreenDump/open",
    "Xmodem/receive",
    "Xmodem/transmit",
    "View",
    "Directory/file",
    "Capture",
    "Delete",
    "ScreenDump/write",
    "Program",
};
static_assert(siteNames.size() == static_cast<std::size_t>(Site::Other) + 1, "one name per site");

}  // namespace

const char* siteName(Site site) {
  auto index = static_cast<std::size_t>(site);
  return index < siteNames.size() ? siteNames[index] : "Unknown";
}

}  // namespace telvaro
