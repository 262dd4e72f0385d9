// SyntaxNode: one node of a parsed script. A tree owned by its ParsedScript; functions the script
// defines keep the ParsedScript alive. Immutable once parsed; read from the engine's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin/script/Value.h"

namespace script {

enum class NodeKind {
    Program, Block, VarDecl, GlobalDecl, Def, If, While, For, Break, Continue, Return, Try,
    Int, Bool, String, Interpolation, Name, Assign, PreIncrement, PreDecrement, Negate, Not,
    Binary, And, Or, Call, MethodCall, Empty
};

struct Parameter {
    std::string type;  // empty: any type
    std::string name;
};

struct SyntaxNode {
    NodeKind kind = NodeKind::Empty;
    int line = 0;
    int height = 1;                 // 1 + the tallest child; bounded by the parser
    int32_t number = 0;             // Int, Bool
    std::string text;               // a name, an operator, a string literal, a catch variable
    std::vector<std::unique_ptr<SyntaxNode>> children;  // absent optional parts are null
    std::vector<Parameter> parameters;                  // Def; Assign: the target
    Value literal;                                      // String: the literal as a value, made once
};

// A whole parsed text: its tree and the source name its errors carry.
struct ParsedScript {
    std::string source;
    std::unique_ptr<SyntaxNode> root;
};

}  // namespace script
