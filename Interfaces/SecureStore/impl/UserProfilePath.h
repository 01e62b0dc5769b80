// The per-user, per-host profile directory that holds the record store's
// files and the shared trace file: the effective user's home directory from
// the password database (never $HOME), then "/.kvx", then "/" and a name:
// KVX_USE_IDENT when the caller allows the override and it is a valid
// identifier, else the virtual host when given, else the node name. Missing
// directories are created with mode 0700 whatever the umask, the mode set
// through the new directory's descriptor (or, for a user whose umask takes
// the owner's read bit where /proc is missing, by its name checked before
// and after; DescriptorPath.h); existing ones (or links the user
// placed to directories) are used as they are. A name that would not be one
// directory below .kvx (empty, ".", "..", or holding "/") is refused with
// 91005 naming it ("invalid profile directory name '<name>'") before
// anything is created.
//
// Failures are thrown as kub::exception through kub::tThrow: 91001 (a system
// call failed, arguments sysrc, sysmsg and call), 91002 (a path component is
// no directory, argument dir; the path is also written to standard output),
// 91005 (the name refused, argument msg), 91007 (another user's directory or
// a change of owner was asked for, which this platform refuses). Something
// that replaced a directory just created (a link, a file, another user's
// directory) is refused with 91001, call "open" or "chmod", and left as it
// is. On failure `path` holds the part built so far.
#ifndef INTERFACES_SECURESTORE_IMPL_USERPROFILEPATH_H
#define INTERFACES_SECURESTORE_IMPL_USERPROFILEPATH_H

#include "kub/string"

namespace SecureStore {
namespace UserProfile {

void getUserProfilePath(kub::string& path, const kub::string& virtualhost, bool allowOverrideByEnvironment);
void openUserProfilePath(kub::string& path, const kub::string& user, const kub::string& virtualhost,
                         bool allowOverrideByEnvironment);
void closeUserProfilePath(const kub::string& user, const kub::string& virtualhost, bool allowOverrideByEnvironment);
void setOwner(const kub::string& path, const kub::string& account);

}  // namespace UserProfile
}  // namespace SecureStore

#endif
