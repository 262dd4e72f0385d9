// ServerAdminFunctions: the toolkit types, their base relations and the function set that the server
// administration dialog gives its script: control lookups, conversions, text helpers, logging, remote
// execution, the password, message boxes and prompts, file functions (only on files the user chose),
// popup menus and the members of the controls. Windows reach the script as their real class, so a button
// also reaches the members of its bases. Main thread only; functions bound to `host` must not be called
// after it is gone (the engine goes first).
#pragma once

class AdminScriptHost;

namespace script {
class Engine;
}

class ServerAdminFunctions {
public:
    static void registerAll(AdminScriptHost& host, script::Engine& engine);

private:
    static void registerTypes(script::Engine& engine);
    static void registerLookups(AdminScriptHost& host, script::Engine& engine);
    static void registerTexts(AdminScriptHost& host, script::Engine& engine);
    static void registerUser(AdminScriptHost& host, script::Engine& engine);
    static void registerMembers(AdminScriptHost& host, script::Engine& engine);
};
