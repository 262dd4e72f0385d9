/*
 * Checks how IPCRequest splits a raw command into keyword and arguments, and how textForLog masks
 * secrets before a request is logged.
 */
#include <gtest/gtest.h>

#include "ipc/IPCRequest.h"

TEST(IPCRequest, SplitsKeywordAndArguments) {
    struct Case {
        const char* text;
        const char* keyword;
        const char* a1;
        const char* a2;
        const char* a3;
        bool has2;
    };
    // The keyword is trimmed and upper-cased, while arguments keep their spaces and case.
    // Arguments past the third are dropped ("d"). hasArgument2 follows whether the second argument
    // is non-empty: "KEY,,x" sets it and "KEY,a," does not. received always keeps the raw text.
    const Case cases[] = {
        {"VERSION", "VERSION", "", "", "", false},
        {"  version \n", "VERSION", "", "", "", false},
        {"use, x", "USE", " x", "", "", false},
        {"KEY,,x", "KEY", "", "x", "", true},
        {"KEY,a,", "KEY", "a", "", "", false},
        {"KEY,a,,,", "KEY", "a", "", "", false},
        {",foo", "", "foo", "", "", false},
        {"KEY,a,b,c,d", "KEY", "a", "b", "c", true},
        {" stop using all , 1", "STOP USING ALL", " 1", "", "", false},
        {"Device Rename,1,Ab C", "DEVICE RENAME", "1", "Ab C", "", true},
        {"", "", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IPCRequest request(wxString::FromUTF8(c.text));
        EXPECT_EQ(request.keyword, c.keyword);
        EXPECT_EQ(request.argument1, c.a1);
        EXPECT_EQ(request.argument2, c.a2);
        EXPECT_EQ(request.argument3, c.a3);
        EXPECT_EQ(request.hasArgument2, c.has2);
        EXPECT_EQ(request.received, wxString::FromUTF8(c.text));
    }
}

TEST(IPCRequest, LogTextNeverShowsSecrets) {
    struct Case {
        const char* text;
        const char* logged;
    };
    // The keyword is upper-cased and the text trimmed. USE keeps its address but masks the
    // password after it. EVT, CONFIG_WRITE_STRING and an unknown keyword such as USEE have all
    // their arguments replaced by ***. LIST and DEVICE INFO pass unmasked.
    const Case cases[] = {
        {"USE,host.114,secret", "USE,host.114,***"},
        {"use,4294967410", "USE,4294967410"},
        {"EVT,<AddressConnIdStringPayload eventId=\"81\" text=\"pw\"/>", "EVT,***"},
        {"CONFIG_WRITE_STRING,/Passwords/x,pw", "CONFIG_WRITE_STRING,***"},
        {"USEE,1,secret", "USEE,***"},
        {"LIST", "LIST"},
        {" DEVICE INFO,1 ", "DEVICE INFO,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IPCRequest::textForLog(c.text), c.logged);
    }
}
