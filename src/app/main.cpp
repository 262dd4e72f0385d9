// Process entry. A plain "-t <command>" is sent from here, with no window toolkit loaded, so scripts get
// their answer in milliseconds; every other command line runs the program library beside the executable.
#include "app/OneShotSender.h"
#include "app/ProgramLibrary.h"
#include "entry/HeapTuning.h"
#include "entry/ProcessPlatform.h"
#include "entry/ProcessEnd.h"

int main(int argc, char** argv) {
    if (OneShotSender::emptyCommandOf(argc, argv)) return OneShotSender::refuseEmptyCommand();
    // Every mode reads the endpoint paths: one that cannot be honoured ends the program before any mode starts.
    std::string refusal;
    if (!initProcessPlatform(&refusal)) return OneShotSender::refuseEnvironment(refusal);
    const std::string command = OneShotSender::plainCommandOf(argc, argv);
    if (!command.empty()) return OneShotSender::send(command);
    HeapTuning::applyForTraffic();
    // The program has stopped its parts and closed its configuration and log when it returns.
    ProcessEnd::now(ProgramLibrary::run(argc, argv));
}
