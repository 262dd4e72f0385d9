/*
 * Tests two checks of NexlumeAddress. isNexlumeAddress judges only the form: the cases accept 21
 * to 29 characters around one '-', and reject every other shape. isUsableAddress also decodes both
 * halves as base58 and checks their byte sizes. Whenever it refuses, it reports why through its
 * second argument.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/NexlumeAddress.h"

TEST(NexlumeAddress, IsNexlumeAddress) {
    struct Case { std::string text; bool expected; };
    // The boundaries are exact: 21 and 29 characters pass, and 20 and 30 fail. A doubled '-', or a
    // '.' or ':' in the second half, fails even at a valid length.
    const Case cases[] = {
        {std::string(10, 'a') + "-" + std::string(10, 'b'), true},   // 21 characters
        {std::string(14, 'a') + "-" + std::string(14, 'b'), true},   // 29 characters
        {std::string(10, 'a') + "-" + std::string(9, 'b'), false},   // 20 characters
        {std::string(15, 'a') + "-" + std::string(14, 'b'), false},  // 30 characters
        {std::string(21, 'a'), false},                               // no '-'
        {std::string(10, 'a') + "--" + std::string(10, 'b'), false},
        {std::string(10, 'a') + "-" + std::string(5, 'b') + "." + std::string(5, 'c'), false},
        {std::string(10, 'a') + "-" + std::string(5, 'b') + ":" + std::string(5, 'c'), false},
        {"192.168.100.200-abcdef", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(NexlumeAddress::isNexlumeAddress(c.text), c.expected) << c.text;
}

TEST(NexlumeAddress, IsUsableAddress) {
    // A 16-byte id of 22 base58 characters and a 4-byte PIN of 6.
    const std::string id = "Ro4equ4VJPYp2bxfQBzKLS", pin = "4FHmRc";
    struct Case {
        const char* name;
        std::string text;
        bool expected;
    };
    // All-'1' halves decode to zero bytes and are accepted. '0', 'O', 'I' and 'l' are outside
    // base58. Six 'z' decode to more than 4 bytes, and twenty-two 'z' to more than 16.
    const Case cases[] = {
        {"idAndPin", id + "-" + pin, true},
        {"leadingZeroBytes", "1111111111111111-1111", true},
        {"notBase58", "0OIl0OIl0OIl0OIl-0OIl0", false},
        {"pinTooLarge", id + "-zzzzzz", false},  // more than 4 bytes
        {"idTooLarge", "zzzzzzzzzzzzzzzzzzzzzz-" + pin.substr(0, 5), false},
        {"emptyPin", std::string(21, '2') + "-", false},
        {"notOfTheForm", id + "." + pin, false},
    };
    for (const Case& c : cases) {
        wxString why;
        EXPECT_EQ(NexlumeAddress::isUsableAddress(c.text, &why), c.expected) << c.name;
        // The reason text must be empty exactly when the address is accepted, so every refusal has
        // to explain itself.
        EXPECT_EQ(why.empty(), c.expected) << c.name << ": " << why;
    }
}
