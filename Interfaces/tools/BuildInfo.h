// The release text of the client library that the tool belongs to: the
// library name, two blanks, the version, the word Build and the build number.
// A build may set it with -DMERVAK_BUILD_VERSION_TEXT="...".
#ifndef MERVAK_TOOLS_BUILDINFO_H
#define MERVAK_TOOLS_BUILDINFO_H

#ifndef MERVAK_BUILD_VERSION_TEXT
#define MERVAK_BUILD_VERSION_TEXT "libMERVAK  1.0.0 Build 1"
#endif

namespace MERVAK {

struct BuildInfo {
    static constexpr const char* VERSION = MERVAK_BUILD_VERSION_TEXT;
};

}  // namespace MERVAK

#endif
