// Preloaded into the real binary by tests (LD_PRELOAD): every name handed to the resolver
// is appended, one a line, to the file named by TELVARO_LOOKUP_LOG. Only "localhost" is
// passed on to the real resolver, so no test query ever leaves the machine.
#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  if (const char* log = std::getenv("TELVARO_LOOKUP_LOG")) {
    if (std::FILE* out = std::fopen(log, "ae")) {
      std::fprintf(out, "%s\n", node ? node : "");
      std::fclose(out);
    }
  }
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (real == nullptr || node == nullptr || ::strcasecmp(node, "localhost") != 0) return EAI_NONAME;
  return real(node, service, hints, result);
}
