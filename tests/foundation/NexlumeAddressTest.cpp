#include <gtest/gtest.h>

#include <string>

#include "foundation/NexlumeAddress.h"

TEST(NexlumeAddress, IsNexlumeAddress) {
    struct Case { std::string text; bool expected; };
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
