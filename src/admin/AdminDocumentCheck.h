// AdminDocumentCheck: reads a server's administration document (UTF-8 text of an XML resource file) once,
// before the toolkit sees any of it, and decides whether the toolkit may load it. One pass over the bytes,
// time and memory linear in their count, no recursion over the document's nesting, no I/O: bytes in,
// verdict out. A server is not trusted: the limits below are what a real administration dialog needs with
// room to spare, and a document over any of them is refused with the reason.
//
// An accepted document is split in two: the script (the first text or CDATA child of the object named
// "script", found in the toolkit's own search order, with its character references decoded and its line
// ends normalised as an XML reader does) and the layout (the document with its comments left out and the
// script object's content emptied), which is all the toolkit reads. So the toolkit never reads the
// script's long text, nor any comment.
//
// Threading: a checker holds only its limits; check() may run on any thread, several at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/StartServerAdminPayload.h"

struct AdminDocumentLimits {
    size_t maxDocumentBytes = StartServerAdminPayload::maxDocumentBytes;  // the whole document: script and
                                                                          // layout with room to spare
    size_t maxScriptBytes = size_t(256) << 10;  // the script: kept to what a real dialog's script needs
                                                // (tens of KB) with room to spare
    size_t maxLayoutBytes = size_t(256) << 10;  // what the toolkit reads
    size_t maxElements = 4000;                  // elements of the layout (objects and their properties)
    size_t maxObjects = 700;                    // "object" elements: windows, sizers and their items; the
                                                // toolkit creates and shows a dialog in one go on the main
                                                // thread, so no more than a large real dialog has (ten
                                                // notebook pages of thirty controls: about 640)
    int maxDepth = 48;                          // elements open at once
    size_t maxTextBytes = size_t(16) << 10;     // one text or CDATA run of the layout (a label, a value)
    size_t maxTagBytes = size_t(16) << 10;      // one tag or processing instruction
};

struct AdminDocumentVerdict {
    enum class Outcome {
        accepted,   // layout and script are set
        malformed,  // not a well-formed UTF-8 resource text as far as the check reads it
        refused,    // over a limit, or holds what no dialog needs (a document type declaration)
        stopped     // the caller's stop flag was raised
    };
    Outcome outcome = Outcome::malformed;
    std::string reason;  // malformed or refused: what was found, for the log
    std::string layout;  // accepted: the text the toolkit loads
    bool hasScript = false;
    std::string script;  // accepted: the script's text (empty when the script object has no text)
};

class AdminDocumentCheck {
public:
    explicit AdminDocumentCheck(const AdminDocumentLimits& limits = AdminDocumentLimits()) : limits_(limits) {}

    // Checks `size` bytes at `data` (not kept). `stop` (may be null) is polled as the pass goes on; once
    // it is true the check ends with Outcome::stopped.
    AdminDocumentVerdict check(const uint8_t* data, size_t size, const std::atomic<bool>* stop = nullptr) const;

    const AdminDocumentLimits& limits() const { return limits_; }

private:
    AdminDocumentLimits limits_;
};
