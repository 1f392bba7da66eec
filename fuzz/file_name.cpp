// DOS file names and patterns, as settings, typed names and the file prompt give them,
// resolved on a real directory: no name may lead outside its drive's directory.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fuzz_check.h"
#include "platform/disk.h"
#include "platform/failure.h"
#include "support/scenario.h"

using namespace telvaro;
namespace fs = std::filesystem;

namespace {

// The working directory: two files differing in case, drive B: bound to a directory and
// drive C: bound to a file (a binding that leads nowhere).
struct Drives {
  test::TempDir dir;
  Disk disk{dir.path()};
  Drives() {
    dir.write("NEWS.TXT", "news");
    dir.write("news.txt", "news");
    dir.write("notes", "");
    fs::create_directories(dir / "dosdevices");
    fs::create_directories(dir / "bdrive");
    std::ofstream(dir / "bdrive" / "README.DOC") << "doc";
    fs::create_directory_symlink(dir / "bdrive", dir / "dosdevices" / "b:");
    fs::create_symlink(dir / "notes", dir / "dosdevices" / "c:");
  }
};

bool isOneOf(const fs::path& directory, const Drives& d) {
  return directory == d.dir.path() || directory == d.dir / "dosdevices" / "b:";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Drives* drives = new Drives;
  const std::string_view name = fuzz::bytesOf(data, size);
  try {
    const fs::path path = drives->disk.resolve(name);
    FUZZ_CHECK(isOneOf(path.parent_path(), *drives));
    const std::string file = path.filename().string();
    FUZZ_CHECK(!file.empty() && file != "." && file != "..");
    // A name the listing shows: 1 to 8 characters, then a dot and 1 to 3, no blank.
    const std::size_t dot = file.find('.');
    const std::size_t extension = dot == file.npos ? 0 : file.size() - dot - 1;
    FUZZ_CHECK(std::min(dot, file.size()) >= 1 && std::min(dot, file.size()) <= 8);
    FUZZ_CHECK(dot == file.npos || (extension >= 1 && extension <= 3));
    FUZZ_CHECK(file.find(' ') == file.npos);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.code == code::badFileName || failure.code == code::diskNotReady);
  }
  try {
    for (const ListedFile& file : drives->disk.list(name)) {
      FUZZ_CHECK(!file.name.empty() && file.name.size() <= 8 && file.extension.size() <= 3);
      FUZZ_CHECK(file.name == "NEWS" || file.name == "NOTES" || file.name == "README");
    }
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.code == code::badFileName || failure.code == code::diskNotReady);
  }
  return 0;
}
