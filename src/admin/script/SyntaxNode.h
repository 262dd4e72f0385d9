// SyntaxNode: one node of a parsed script. A tree owned by its ParsedScript; functions the script
// defines keep the ParsedScript alive. Immutable once parsed; read from the engine's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin/script/Operator.h"
#include "admin/script/Value.h"

namespace script {

enum class NodeKind {
    // statements
    Program, Block, VarDecl, GlobalDecl, Def, Class, Attr, If, While, For, RangedFor, Break, Continue, Return,
    Try, Catch, Finally, Switch, Case, Default,
    // expressions
    Literal, Interpolation, Name, VectorLiteral, MapLiteral, RangeLiteral, Lambda, Assign, Ternary, Unary,
    PreIncrement, PreDecrement, PostIncrement, PostDecrement, Binary, And, Or, Call, MethodCall, Member, Index,
    Empty
};

struct Parameter {
    std::string type;  // empty: any type
    std::string name;
};

struct SyntaxNode {
    SyntaxNode() = default;
    // Frees the tree below without recursion, however tall it is.
    ~SyntaxNode() {
        std::vector<std::unique_ptr<SyntaxNode>> pending = std::move(children);
        while (!pending.empty()) {
            std::unique_ptr<SyntaxNode> node = std::move(pending.back());
            pending.pop_back();
            if (!node) continue;
            for (auto& child : node->children) pending.push_back(std::move(child));
            node->children.clear();
        }
    }
    SyntaxNode(const SyntaxNode&) = delete;
    SyntaxNode& operator=(const SyntaxNode&) = delete;

    NodeKind kind = NodeKind::Empty;
    int line = 0;
    int height = 1;                 // 1 + the tallest child
    bool reference = false;         // VarDecl, Assign: ':=' (or var &name) refers to the value's variable
    Op op = Op::None;               // Binary, Unary: the operator; Assign: Assign, Reference or the
                                    // compound assignment's operator
    std::string text;               // a name, an operator, a catch variable
    std::string owner;              // Def, Attr: the class or type a method, constructor or attribute belongs to
    std::string annotation;         // Def: the '#' line just before it ("" when none)
    std::vector<std::unique_ptr<SyntaxNode>> children;  // absent optional parts are null
    std::vector<Parameter> parameters;                  // Def, Lambda: parameters; Catch: the typed name
    std::vector<std::string> captures;                  // Lambda: the names it captures
    Value literal;                                      // Literal: the value, made once

    // The evaluator's memo of what the name in `text` stood for in the engine that last looked it up, good
    // while that engine's names are as they were then (the generation it had): the variable found beyond
    // a function's own ones (a top-level or global one; null for none) and the function set of the name.
    // Written by the engine's thread only (a parsed tree is used by one engine at a time).
    mutable const void* memoVariable = nullptr;
    mutable uint64_t memoVariableGeneration = 0;
    mutable bool memoTopLevel = false;
    mutable const FunctionSet* memoFunctions = nullptr;
    mutable uint64_t memoFunctionsGeneration = 0;
};

// A whole parsed text: its tree and the source name its errors carry. While a function it defined lives
// beyond the evaluation, its tree's bytes are counted with the engine's values (see EvaluationAccount).
struct ParsedScript {
    ParsedScript() = default;
    ~ParsedScript() {
        if (live) live->remove(charged);
    }
    ParsedScript(const ParsedScript&) = delete;
    ParsedScript& operator=(const ParsedScript&) = delete;

    std::string source;
    std::unique_ptr<SyntaxNode> root;
    size_t bytes = 0;                               // what the tree holds, as its reading counted it
    mutable std::shared_ptr<LiveBytes> live;        // where its bytes are counted once kept (engine thread)
    mutable size_t charged = 0;
};

}  // namespace script
