// The calling process's own id (through System::UX::getpid, which repeats an
// interrupted call).
#ifndef RUNTIME_SYSTEM_PROCESSINFORMATION_H
#define RUNTIME_SYSTEM_PROCESSINFORMATION_H

namespace System {

class ProcessInformation {
public:
    static int getProcessID();
};

}  // namespace System

#endif
