// Process entry. A plain "-t <command>" is sent from here, with no window toolkit loaded, so scripts get
// their answer in milliseconds; every other command line runs the program library beside the executable.
#include "app/OneShotSender.h"
#include "app/ProgramLibrary.h"
#include "entry/HeapTuning.h"
#include "entry/ProcessPlatform.h"
#include "entry/ProcessEnd.h"

int main(int argc, char** argv) {
    if (OneShotSender::emptyCommandOf(argc, argv)) return OneShotSender::refuseEmptyCommand();
    const std::string command = OneShotSender::plainCommandOf(argc, argv);
    if (!command.empty()) {
        initProcessPlatform();
        return OneShotSender::send(command);
    }
    HeapTuning::applyForTraffic();
    // The program has stopped its parts and closed its configuration and log when it returns.
    ProcessEnd::now(ProgramLibrary::run(argc, argv));
}
