// The question box in this test process on the private display: what Return (the default button, which
// has the focus), Escape and the close box answer for each style of question the program asks, and the
// buttons' own labels. The quit question by real keys under a window manager is
// tests/gui/ProgramQuitQuestionTest.cpp.
#include <wx/button.h>
#include <wx/msgdlg.h>

#include "DialogFixture.h"
#include "dialogs/QuestionBox.h"

namespace {

struct StyleCase {
    const char* name;
    long style;
    int onReturn;  // the default button
    int onEscape;  // Escape and the close box
};

// The questions of the program: quitting while devices are in use, the settings' two, ignoring a device
// (two buttons, or three with Cancel as the default), disconnecting another user (three buttons, of which
// No is relabelled "Yes, never prompt"), debug mode.
const StyleCase kStyles[] = {
    {"quitWhileUsing", wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION, wxID_NO, wxID_NO},
    {"yesNo", wxYES_NO | wxICON_QUESTION, wxID_YES, wxID_NO},
    {"ignoreWithSerial", wxYES_NO | wxCANCEL | wxCENTRE | wxICON_QUESTION | wxCANCEL_DEFAULT, wxID_CANCEL, wxID_CANCEL},
    {"disconnectUser", wxYES_NO | wxCANCEL | wxCENTRE | wxICON_QUESTION, wxID_YES, wxID_CANCEL},
};

class QuestionBoxTest : public DialogFixture {};

// The top modal dialog closed by its close box.
ModalScript& closeBox(ModalScript& script) {
    return script.then([] {
        wxDialog* top = ModalScript::topModal();
        if (!top) return false;
        top->GetEventHandler()->QueueEvent(new wxCloseEvent(wxEVT_CLOSE_WINDOW, top->GetId()));
        return true;
    });
}

}  // namespace

TEST_F(QuestionBoxTest, DefaultButtonAndSafeAnswerFollowTheStyle) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionBox::defaultAnswer(c.style), c.onReturn);
        EXPECT_EQ(QuestionBox::safeAnswer(c.style), c.onEscape);

        int focused = wxID_NONE, defaultId = wxID_NONE;
        ModalScript byEscape;
        byEscape.then([&] {
            wxDialog* top = ModalScript::topModal();
            if (!top) return false;
            auto* button = dynamic_cast<wxButton*>(top->GetDefaultItem());
            defaultId = button ? button->GetId() : wxID_NONE;
            wxWindow* focus = wxWindow::FindFocus();
            focused = focus ? focus->GetId() : wxID_NONE;
            return true;
        });
        byEscape.key(WXK_ESCAPE);
        EXPECT_EQ(QuestionBox(frame, "Really?", c.style).ask(), c.onEscape);
        EXPECT_TRUE(byEscape.finished());
        EXPECT_EQ(defaultId, c.onReturn);
        EXPECT_EQ(focused, c.onReturn);

        ModalScript byClosing;
        closeBox(byClosing);
        EXPECT_EQ(QuestionBox(nullptr, "Really?", c.style).ask(), c.onEscape);
        EXPECT_TRUE(byClosing.finished());
    }
}

TEST_F(QuestionBoxTest, EachButtonAnswersWithItsOwnIdWhateverItsLabel) {
    const long style = wxYES_NO | wxCANCEL | wxICON_QUESTION;
    for (int id : {wxID_YES, wxID_NO, wxID_CANCEL}) {
        wxString labels[3];
        ModalScript script;
        script.then([&] {
            wxDialog* top = ModalScript::topModal();
            if (!top) return false;
            int i = 0;
            for (int each : {wxID_YES, wxID_NO, wxID_CANCEL}) {
                auto* button = dynamic_cast<wxButton*>(top->FindWindow(each));
                labels[i++] = button ? button->GetLabel() : wxString();
            }
            auto* click = new wxCommandEvent(wxEVT_BUTTON, id);
            click->SetEventObject(top->FindWindow(id));
            top->GetEventHandler()->QueueEvent(click);
            return true;
        });
        EXPECT_EQ(QuestionBox(frame, "Disconnect alice?", style, {"Yes", "Yes, never prompt", "No"}).ask(), id);
        EXPECT_EQ(labels[0], "Yes");
        EXPECT_EQ(labels[1], "Yes, never prompt");
        EXPECT_EQ(labels[2], "No");
    }
}
