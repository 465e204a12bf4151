#pragma once
// Acting commands: the short phrases dialog text carries between "{" and "}" ("look at Bob",
// "slightly wave", "s 2.5", "pause 1", "stop act", "alias 3"). A parse runs the words through one
// shared grammar machine whose state callbacks fill an ActingCommand; words that fit nowhere are
// skipped, and names of several words are found by joining the unconsumed words with spaces.
//
// Contract of a parse:
// - the text ends at its first NUL; a text longer than kMaxTextLength bytes is not parsed (the
//   command stays invalid with its fields as before, and a level-0 console line names the length);
// - numbers read by C-locale rules whatever the process locale;
// - names built from the text (actors, style guides) only ever reach the object cache, and a name
//   with a path separator or ".." counts as a missing resource.
// Main thread only; the grammar is shared, so a parse never runs inside another (a nested call is
// refused and answers false).
#include "core/DFA.h"
#include "core/Map.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>

class ActingCommand {
public:
    enum Channel : int32_t { eChannelAct = 0, eChannelLook = 1, eChannelNone = 3 };
    enum Kind : int32_t { eKindPlain = 0, eKindStop = 1, eKindPause = 2, eKindSilent = 3, eKindAlias = 4 };
    static constexpr size_t kMaxTextLength = 511;

    // An empty command (no actor, channel none, kind plain, not valid).
    ActingCommand() = default;
    // Parses the text with `defaultActor` as the actor when the text names none.
    ActingCommand(const String& text, const String& defaultActor);

    // The parameter's leading number (C-locale strtod rules; 0 when the text does not start with
    // one) as a float: true. False, `value` untouched, when the parameter is absent.
    bool GetFloat(const String& name, float& value) const;

    // "natlangmod", "palclass", "stylename", "looktarget", "pausetime", "linelength", "aliasid":
    // each present only when the grammar entered its state.
    Map<String, String> mParameters;
    String mActor;
    int32_t mChannel = eChannelNone;
    int32_t mKind = eKindPlain;
    bool mbValid = false; // the grammar ended in an accepting state
};

// Fills the command from the text (see the contract above); the answer is mbValid.
bool ParseActingCommand(ActingCommand& command, const String& text, const String& defaultActor);

// The acting grammar, built on first use and kept until the program ends.
DFA<String>& BuildActingGrammar();

// The grammar's classifier: the word's class ("actor", "agent", "look", "act", "stop", "silent",
// "natlangmod", "preposition", "float", "palclass"), or the word itself. `command` is the
// ActingCommand being filled.
void ClassifyActingWord(const String& word, String& wordClass, void* command);

// The leading number of the text by C-locale strtod rules, as a float (infinities beyond the float
// range, 0 when the text does not start with a number).
float ReadActingFloat(const String& text);
