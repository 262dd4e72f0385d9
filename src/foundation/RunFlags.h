// RunFlags: the switches of one program run: command-line options, settings read at start-up and what the
// exit sequence must do. The application holds one record (Application::flags).
//
// Threading: written on the main thread (start-up, commands, menus) and read on any thread (the driver
// bridge's transmit thread reads traceMsgs, lookup threads read preferIPv6), so every member is atomic.
// Nothing else is published through a flag: a reader needs no ordering beyond the flag's own value.
#pragma once

#include <atomic>

struct RunFlags {
    std::atomic<bool> qualifyByName{false};        // auto-use keys name servers by name, not serial
    std::atomic<bool> qualifyByInterface{false};   // auto-use keys add the server's interface
    std::atomic<bool> debugMode{false};            // a debug period is open
    std::atomic<bool> autoFind{true};              // default of /General/AutoFind ("-e" turns it off)
    std::atomic<bool> startMinimized{false};       // "-g": the window starts hidden
    std::atomic<bool> startedByHost{false};        // the host library started this run: its window shows
                                                   // only when the host asks ("SHOW")
    std::atomic<bool> guiActive{false};            // a window controller exists
    std::atomic<bool> serviceFrontEnd{false};      // this program is the window front end of the service
    std::atomic<bool> restartServiceOnExit{false};
    std::atomic<bool> relaunchClientOnExit{false};
    std::atomic<bool> deleteConfigOnExit{false};
    std::atomic<bool> installServiceOnExit{false};
    std::atomic<bool> uninstallServiceOnExit{false};
    std::atomic<bool> daemonMode{false};           // "-n": runs as the background service
    std::atomic<bool> adminMode{false};            // "-a" or /General/AdminMode
    std::atomic<bool> preferIPv6{false};           // "-p"
    std::atomic<bool> traceMsgs{false};            // driver messages are traced ("traceMsgs=on")
};
