// PrivateNetwork: moves the calling thread (and every process it starts afterwards) into a fresh network
// namespace that has nothing but its own loopback interface (127.0.0.1 and ::1), so a test whose program
// listens on the wildcard address reaches no real network. Needs the right to create namespaces (root);
// enter() returns false otherwise. Call first thing in a test, from the thread that starts the processes.
#pragma once

class PrivateNetwork {
public:
    static bool enter();
};
