// Changes and links a file that was made and opened by this process, so that
// the change reaches that very file even when someone who may rename entries
// of its folder has put something else under its name meanwhile.
//
// Where /proc is mounted the file is reached through its name there, which
// no one can turn elsewhere. Where it is not (a chroot, a minimal container,
// a rescue system) the calls fall back to the safest form the system gives:
// a link through the descriptor itself (AT_EMPTY_PATH) where the kernel lets
// the process link it, else the step by name once lstat shows that the name
// is still the file held (device and inode), and checked again after it: a
// mode change that reached something else, or a link that put something else
// in place, is answered ESTALE, the link's new name removed again.
//
// Both return 0 or the errno of the failed step, with *pCall set to the name
// of the call that failed, or, for ESTALE, of the step that did not reach
// the file.
#ifndef INTERFACES_SECURESTORE_IMPL_DESCRIPTORPATH_H
#define INTERFACES_SECURESTORE_IMPL_DESCRIPTORPATH_H

#include <sys/types.h>

namespace SecureStore {

// Sets the mode of what `fd` holds (any descriptor, O_PATH ones included);
// `name` is the name it was opened by.
int descriptorPathChmod(int fd, const char* name, mode_t mode, const char** pCall);

// Links what `fd` holds to the free name `to`; `name` is a name it has.
int descriptorPathLink(int fd, const char* name, const char* to, const char** pCall);

}  // namespace SecureStore

#endif
