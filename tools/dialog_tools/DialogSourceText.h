#pragma once
// Older dialog files (".dlg") written from a small text source, one keyword a line ('#' starts a
// comment line), each applying to the element last named above it:
//   dialog NAME                         a top-level dialog
//   branch NAME                         a branch of the current dialog
//   enter_item | choice | exit_item NAME  an item in one of the current branch's lists
//   solo NAME                           a solo item
//   text NAME ID                        a text of the resource, from that language record
//   display ID / mode NAME / link BRANCH / exit_trigger N   fields of the current item
//   exchange                            an exchange of the current item
//   line ID / chore NAME                a line of, or the chore of, the current exchange
#include "dialog/DialogResource.h"

#include <cstdint>
#include <string>
#include <vector>

// Fills the resource (cleared first, named `name`) from the text; false with "line N: reason" in
// error for a keyword out of place, an unknown keyword or mode, or a value that does not read.
bool ParseDialogSourceText(const std::string& text, const char* name, DialogResource& resource, std::string& error);
// The file's bytes written from the text (names resolve through the object cache, a private one
// when none exists); empty with the reason in error when the text is refused or the file does not
// write.
std::vector<uint8_t> MakeDlgBytesFromSourceText(const std::string& text, const char* name, std::string& error);
