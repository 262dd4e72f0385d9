// DialogFixture: the private display, the translated layouts and a parent frame for the dialog tests, and a
// few finders for the controls of the dialog under test. Main (test) thread only.
#pragma once

#include <memory>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/xrc/xmlres.h>

#include "ModalScript.h"
#include "gui/LayoutResources.h"
#include "support/FakeApplication.h"
#include "support/GuiTestApp.h"
#include "support/WxTestApp.h"

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::ensureGuiApp()) GTEST_SKIP() << "no display";
        resources = std::make_unique<LayoutResources>();
        ASSERT_TRUE(resources->loaded());
        frame = new wxFrame(nullptr, wxID_ANY, "parent");
    }
    void TearDown() override {
        testsupport::pumpPending();
        if (frame) frame->Destroy();
        resources.reset();
    }

public:
    // The named control of the modal dialog on top.
    template <class T>
    static T* control(const char* name) {
        wxDialog* top = ModalScript::topModal();
        return top ? dynamic_cast<T*>(top->FindWindow(XRCID(name))) : nullptr;
    }
    // True when the top dialog's notebook "settingsNotebook" shows the page that holds the control `name`.
    static bool onPageOf(const char* name) {
        auto* book = control<wxNotebook>("settingsNotebook");
        auto* field = control<wxWindow>(name);
        return book && field && book->GetCurrentPage() && book->GetCurrentPage()->IsDescendant(field);
    }
    // The rows of the top dialog's list box "listBox".
    static std::vector<wxString> rows() {
        std::vector<wxString> texts;
        if (auto* box = control<wxListBox>("listBox"))
            for (unsigned i = 0; i < box->GetCount(); ++i) texts.push_back(box->GetString(i));
        return texts;
    }

protected:
    std::unique_ptr<LayoutResources> resources;
    wxFrame* frame = nullptr;
    FakeApplication app;
};
