#include "admin/script/ValueText.h"

#include <sstream>

#include "admin/script/Aggregate.h"
#include "admin/script/FunctionSet.h"

namespace script {
namespace {
constexpr int kMaxDepth = 32;
constexpr size_t kReportEvery = 64 * 1024;
}  // namespace

void ValueText::Output::add(const std::string& piece) {
    if (text.size() >= limit) return;
    text.append(piece, 0, limit - text.size());
    if (progress && text.size() >= nextReport) {
        nextReport = text.size() + kReportEvery;
        progress(text.size());
    }
}

std::string ValueText::of(const Value& value, size_t limit, const Progress& progress, const Custom& custom) {
    Output out{std::string(), limit, progress, kReportEvery, custom};
    append(value, 0, &out);
    if (out.text.size() >= limit && limit >= 3 && value.isAggregate()) out.text.replace(limit - 3, 3, "...");
    return std::move(out.text);
}

std::string ValueText::ofDouble(double value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

std::string ValueText::ofFloat(float value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

void ValueText::append(const Value& value, int depth, Output* out) {
    if (out->text.size() >= out->limit) return;
    if (out->custom) {
        std::string own;
        if (out->custom(value, &own)) return out->add(own);
    }
    switch (value.kind()) {
        case Value::Kind::Null: return out->add("null");
        case Value::Kind::Float: return out->add(ofFloat(float(value.asDouble())));
        case Value::Kind::Double: return out->add(ofDouble(value.asDouble()));
        case Value::Kind::TypeInfo: return out->add(value.text());
        case Value::Kind::Placeholder: return out->add("_");
        case Value::Kind::Bool: return out->add(value.asBool() ? "true" : "false");
        case Value::Kind::Char: return out->add(std::string(1, value.asChar()));
        case Value::Kind::String:
        case Value::Kind::Error: return out->add(value.text());
        case Value::Kind::Int:
        case Value::Kind::Long:
        case Value::Kind::LongLong:
        case Value::Kind::Int8:
        case Value::Kind::Int16: return out->add(std::to_string(int64_t(value.asSizeT())));
        case Value::Kind::UnsignedInt:
        case Value::Kind::UnsignedLong:
        case Value::Kind::UnsignedLongLong:
        case Value::Kind::UInt8:
        case Value::Kind::UInt16:
        case Value::Kind::SizeT: return out->add(std::to_string(value.asSizeT()));
        case Value::Kind::Host:
            return out->add("<" + value.typeName() + (value.hostPointer() ? ">" : " null>"));
        case Value::Kind::Function: return out->add("<function " + value.functions()->name() + ">");
        case Value::Kind::Object: return out->add("<object " + value.typeName() + ">");
        case Value::Kind::Vector:
        case Value::Kind::Range:
        case Value::Kind::Map:
        case Value::Kind::Pair: break;
    }
    if (depth >= kMaxDepth) return out->add("...");
    const Aggregate& aggregate = *value.aggregate();
    if (value.kind() == Value::Kind::Pair) {
        out->add("<");
        append(aggregate.items[0], depth + 1, out);
        out->add(", ");
        append(aggregate.items[1], depth + 1, out);
        return out->add(">");
    }
    out->add("[");
    bool first = true;
    if (value.kind() == Value::Kind::Vector || value.kind() == Value::Kind::Range) {
        const size_t from = value.kind() == Value::Kind::Range ? aggregate.first : 0;
        for (size_t i = from; i < aggregate.items.size(); ++i) {
            if (out->text.size() >= out->limit) return;
            out->add(first ? "" : ", ");
            append(aggregate.items[i], depth + 1, out);
            first = false;
        }
    } else {
        for (const auto& entry : aggregate.entries) {
            if (out->text.size() >= out->limit) return;
            out->add(first ? "<" : ", <");
            out->add(entry.first);
            out->add(", ");
            append(entry.second, depth + 1, out);
            out->add(">");
            first = false;
        }
    }
    out->add("]");
}

}  // namespace script
