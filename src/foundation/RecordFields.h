// RecordFields: the one field list of a value record that has an XML form. The record declares it once,
// in attribute order, as a table of its members with their attribute names and value forms:
//
//     static constexpr auto fields() {
//         using R = HostPortPayload;
//         return std::make_tuple(RecordFields::text("host", &R::host), RecordFields::signedNumber("port", &R::port));
//     }
//
// XmlAttributeWriter::fields and XmlAttributeReader::fields walk the table to write and read the record;
// RecordFields::same compares two records over it. Copies need no list: the records copy by default.
//
// The value forms (each a tag type in FieldForm; the writer and the reader have one overload per form):
//   text            wxString as UTF-8; a text that cannot be converted is written as the empty value
//   unsignedNumber  an integer of up to 32 bits written "%u" of its 32-bit form (a negative value wraps:
//                   -1 is "4294967295"); read as the leading signed decimal cut to the member's width
//   signedNumber    an integer written "%d"; read as the leading signed decimal cut to the member's width
//   address         a 32-bit device address written "%u"; read as an unsigned decimal cut to 32 bits
//   flag            bool as "true" / "false"; read true only for "true"
//   fixed           float written "%f"; read as the leading decimal number
//   bytes           std::array<uint8_t, N> as Base64; read strictly, as far as it is valid and fits
//   dateTime        int64_t epoch seconds as the local date-time; read as -1 when missing or malformed
// Pure templates without state; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include <wx/string.h>

namespace FieldForm {
struct Text {};
struct UnsignedNumber {};
struct SignedNumber {};
struct Address {};
struct Flag {};
struct Fixed {};
struct Bytes {};
struct DateTime {};
}  // namespace FieldForm

// One entry of a field list: the attribute `name`, the `member` it stands for and its value form.
template <class Form, class Record, class Member>
struct RecordField {
    const char* name;
    Member Record::*member;

    // Calls out.field(Form{}, name, value) with the member's value in `record`.
    template <class Out>
    void writeTo(Out& out, const Record& record) const {
        out.field(Form{}, name, record.*member);
    }
    // Calls in.field(Form{}, name, member) to fill the member in `record`.
    template <class In>
    void readFrom(const In& in, Record& record) const {
        in.field(Form{}, name, record.*member);
    }
    bool same(const Record& a, const Record& b) const { return a.*member == b.*member; }
};

namespace RecordFields {

template <class Record>
constexpr RecordField<FieldForm::Text, Record, wxString> text(const char* name, wxString Record::*member) {
    return {name, member};
}

template <class Record, class Member>
constexpr RecordField<FieldForm::UnsignedNumber, Record, Member> unsignedNumber(const char* name,
                                                                               Member Record::*member) {
    static_assert(std::is_integral<Member>::value && sizeof(Member) <= 4, "an integer of up to 32 bits");
    return {name, member};
}

template <class Record, class Member>
constexpr RecordField<FieldForm::SignedNumber, Record, Member> signedNumber(const char* name, Member Record::*member) {
    static_assert(std::is_integral<Member>::value && std::is_signed<Member>::value, "a signed integer");
    return {name, member};
}

template <class Record>
constexpr RecordField<FieldForm::Address, Record, uint32_t> address(const char* name, uint32_t Record::*member) {
    return {name, member};
}

template <class Record>
constexpr RecordField<FieldForm::Flag, Record, bool> flag(const char* name, bool Record::*member) {
    return {name, member};
}

template <class Record>
constexpr RecordField<FieldForm::Fixed, Record, float> fixed(const char* name, float Record::*member) {
    return {name, member};
}

template <class Record, size_t N>
constexpr RecordField<FieldForm::Bytes, Record, std::array<uint8_t, N>> bytes(
    const char* name, std::array<uint8_t, N> Record::*member) {
    return {name, member};
}

template <class Record>
constexpr RecordField<FieldForm::DateTime, Record, int64_t> dateTime(const char* name, int64_t Record::*member) {
    return {name, member};
}

// Calls visit(field) for each entry of Record::fields(), in order.
template <class Record, class Visit>
void forEach(Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, Record::fields());
}

// True when every listed field of `a` equals that of `b`.
template <class Record>
bool same(const Record& a, const Record& b) {
    bool equal = true;
    forEach<Record>([&](const auto& field) { equal = equal && field.same(a, b); });
    return equal;
}

}  // namespace RecordFields
