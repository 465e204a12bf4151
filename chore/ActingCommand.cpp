/*
 * Turns a line of acting text into an ActingCommand by stepping a word-driven state machine.
 * WalkPhrases cuts the text into words and phrases, ClassifyActingWord gives each a class, and the
 * transition table picks the next state, whose callback writes the actor, channel, kind or a
 * parameter straight into the command. Whether the text was valid depends only on the state
 * reached at the end. The grammar is built once and shared by every parse, so ParseActingCommand
 * attaches the command, resets the state and detaches it again, one parse at a time.
 */
#include "chore/ActingCommand.h"

#include "chore/ActingPaletteClass.h"
#include "chore/ActorAgentMapper.h"
#include "chore/StyleGuide.h"
#include "chore/StyleGuideMapper.h"
#include "core/ConsoleGuards.h"
#include "core/Symbol.h"
#include "meta/resource/Handle.h"
#include "scene/Agent.h"

#include <cfloat>
#include <cmath>
#include <locale.h>
#include <stdlib.h>
#include <string_view>
#include <vector>

namespace {

// Set only while ParseActingCommand walks the text. An inner parse would reset the shared grammar
// and point its user data at another command halfway through the outer one. This is a plain bool,
// so it catches nesting but does not order threads.
bool gParsing = false; // the grammar, its user data and the phrase walk are shared

ActingCommand& CommandOf(void* userData) { return *static_cast<ActingCommand*>(userData); }

// --- Numbers ---

// Made once; numbers in acting text never follow the process locale.
locale_t CNumericLocale() {
    static const locale_t sLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return sLocale;
}

// Reads as far as the text forms a number: "2.5x" gives 2.5, and text with no leading number gives
// 0. Under a process locale with a decimal comma, plain strtod would stop "1.5" at 1, so it serves
// only when the "C" locale could not be made.
double ReadLeadingNumber(const char* text) {
    const locale_t locale = CNumericLocale();
    return locale ? strtod_l(text, nullptr, locale) : strtod(text, nullptr);
}

// --- Style guide lookups ---

// Names built from command text reach only the object cache: a path separator or ".." makes no
// resource at all.
bool IsPlainResourceName(const String& name) {
    const std::string_view view(name);
    return view.find_first_of("/\\") == std::string_view::npos && view.find("..") == std::string_view::npos &&
           view.find('\0') == std::string_view::npos;
}

// The replacing guide of the override map when it loads, else the guide itself.
Handle<StyleGuide> ApplyGuideOverride(const Handle<StyleGuide>& guide) {
    Handle<StyleGuide> mapped = StyleGuideOverrideLookup(guide);
    return mapped.Get() ? mapped : guide;
}

// The classifier's guide: the override map is consulted even when the asked guide does not load.
ActingPaletteClass* FindClassForWord(const String& actor, const String& word) {
    String guideName = actor;
    String className = word;
    // Only the first dash splits the word. For actor "BOB", "sad-cry" asks "BOB-sad.style" for
    // class "cry", "a-b-c" asks "BOB-a.style" for "b-c", and "cry" asks "BOB.style" for "cry".
    const size_t dash = std::string_view(word).find('-');
    if (dash != std::string_view::npos) {
        guideName += "-";
        guideName.append(word.data(), dash);
        className = String(word.data() + dash + 1, word.size() - dash - 1);
    }
    guideName += ".style";
    if (!IsPlainResourceName(guideName))
        return nullptr;
    const Handle<StyleGuide> guide = ApplyGuideOverride(Handle<StyleGuide>(guideName));
    const StyleGuide* loaded = guide.Get();
    return loaded ? loaded->FindPaletteClass(className) : nullptr;
}

// The palette-class step's guide: the actor's own, mapped only when it loads.
ActingPaletteClass* FindClassOfActor(const String& actor, const String& word) {
    // Unlike FindClassForWord, the word is not split at a dash: "sad-cry" is looked up whole in
    // the actor's own guide. A word the classifier accepted can therefore find nothing here.
    const String guideName = actor + String(".style");
    if (!IsPlainResourceName(guideName))
        return nullptr;
    Handle<StyleGuide> guide(guideName);
    if (guide.Get())
        guide = ApplyGuideOverride(guide);
    const StyleGuide* loaded = guide.Get();
    return loaded ? loaded->FindPaletteClass(word) : nullptr;
}

// --- State callbacks ---

void EnterActor(const String& word, void* userData) {
    // The upper-case name replaces the default actor at once, so later words in the same text are
    // matched against this actor's style guides.
    String actor = word;
    CommandOf(userData).mActor = actor.ToUpper();
}
void EnterLook(const String&, void* userData) { CommandOf(userData).mChannel = ActingCommand::eChannelLook; }
void EnterAct(const String&, void* userData) { CommandOf(userData).mChannel = ActingCommand::eChannelAct; }
void EnterStop(const String&, void* userData) { CommandOf(userData).mKind = ActingCommand::eKindStop; }
void EnterPause(const String&, void* userData) { CommandOf(userData).mKind = ActingCommand::eKindPause; }
void EnterSilent(const String&, void* userData) { CommandOf(userData).mKind = ActingCommand::eKindSilent; }
void EnterAlias(const String&, void* userData) { CommandOf(userData).mKind = ActingCommand::eKindAlias; }

void EnterNatLangMod(const String& word, void* userData) {
    String modifier = word;
    CommandOf(userData).mParameters[String("natlangmod")] = modifier.ToLower();
}

// "palclass" is the class's own name when the actor's guide has it, else the word as written.
void EnterPaletteClass(const String& word, void* userData) {
    ActingCommand& command = CommandOf(userData);
    // A palette class can follow "stop" directly, without "act", so the channel is set here as
    // well. The kind is left alone and stays eKindStop on that path.
    command.mChannel = ActingCommand::eChannelAct;
    const ActingPaletteClass* found = FindClassOfActor(command.mActor, word);
    command.mParameters[String("palclass")] = found ? found->mName : word;
    command.mParameters[String("stylename")] = String();
}

void EnterLookTarget(const String& word, void* userData) {
    String target = word;
    // Actor names are stored in upper case, as EnterActor stores them; agent names and "cam" keep
    // the case they were written in.
    if (ActorAgentMapper::IsActor(word))
        target.ToUpper();
    CommandOf(userData).mParameters[String("looktarget")] = target;
}

void EnterPauseTime(const String& word, void* userData) { CommandOf(userData).mParameters[String("pausetime")] = word; }

// Shorthand for a pause of zero: it leaves the same kind and parameter as "pause 0".
void EnterImmediately(const String&, void* userData) {
    ActingCommand& command = CommandOf(userData);
    command.mKind = ActingCommand::eKindPause;
    command.mParameters[String("pausetime")] = String("0");
}

void EnterLineLength(const String& word, void* userData) {
    CommandOf(userData).mParameters[String("linelength")] = word;
}
void EnterAliasID(const String& word, void* userData) { CommandOf(userData).mParameters[String("aliasid")] = word; }

// --- The grammar ---

struct StateRow {
    const char* mName;
    // True where the text may end. "look" alone stops in LOOK and is invalid, while "stop look"
    // ends in STOPLOOK and is valid.
    bool mbAccepting;
    DFA<String>::OnEnter mpOnEnter;
};

// In the order they are added.
constexpr StateRow kStates[] = {
    {"START", false, nullptr},
    {"ACTOR", false, EnterActor},
    {"LOOK", false, EnterLook},
    {"ACT", false, EnterAct},
    {"STOP", true, EnterStop},
    {"PAUSE", true, EnterPause},
    {"SILENT", true, EnterSilent},
    {"STOPLOOK", true, EnterLook},
    {"STOPACT", true, EnterAct},
    {"LOOKPREPOSITION", false, nullptr},
    {"NATLANGMOD", false, EnterNatLangMod},
    {"PALCLASS", true, EnterPaletteClass},
    {"LOOKTARGET", true, EnterLookTarget},
    {"MODPALCLASS", true, EnterPaletteClass},
    {"PAUSETIME", true, EnterPauseTime},
    {"IMMEDIATELY", true, EnterImmediately},
    {"LINELENGTH", true, EnterLineLength},
    {"ALIAS", false, EnterAlias},
    {"ALIASID", true, EnterAliasID},
};

// One step: in state mFrom, a word of class mWordClass leads to mTo. For "pause 1.5", "pause"
// moves START to PAUSE and sets the kind, then "1.5" is a "float" and moves to PAUSETIME, which
// stores the text "1.5".
struct TransitionRow {
    const char* mFrom;
    const char* mWordClass;
    const char* mTo;
};

// In the order they are added. "pause", "immediately", "alias" and "cam" are never a classifier's
// answer: they match only the word itself in lower case.
constexpr TransitionRow kTransitions[] = {
    {"START", "actor", "ACTOR"},
    {"START", "look", "LOOK"},
    {"START", "act", "ACT"},
    {"START", "palclass", "PALCLASS"},
    {"START", "stop", "STOP"},
    {"START", "natlangmod", "NATLANGMOD"},
    {"START", "pause", "PAUSE"},
    {"START", "immediately", "IMMEDIATELY"},
    {"START", "silent", "SILENT"},
    {"START", "alias", "ALIAS"},
    {"PAUSE", "float", "PAUSETIME"},
    {"SILENT", "float", "LINELENGTH"},
    {"ACTOR", "look", "LOOK"},
    {"ACTOR", "act", "ACT"},
    {"ACTOR", "palclass", "PALCLASS"},
    {"ACTOR", "stop", "STOP"},
    {"ACTOR", "natlangmod", "NATLANGMOD"},
    {"LOOK", "preposition", "LOOKPREPOSITION"},
    {"LOOK", "agent", "LOOKTARGET"},
    {"LOOK", "actor", "LOOKTARGET"},
    {"LOOK", "cam", "LOOKTARGET"},
    {"ACT", "natlangmod", "NATLANGMOD"},
    {"ACT", "palclass", "PALCLASS"},
    {"STOP", "look", "STOPLOOK"},
    {"STOP", "act", "STOPACT"},
    {"STOP", "palclass", "PALCLASS"},
    {"STOP", "natlangmod", "NATLANGMOD"},
    {"STOPLOOK", "preposition", "LOOKPREPOSITION"},
    {"STOPLOOK", "agent", "LOOKTARGET"},
    {"STOPLOOK", "actor", "LOOKTARGET"},
    {"STOPLOOK", "cam", "LOOKTARGET"},
    {"STOPACT", "natlangmod", "NATLANGMOD"},
    {"STOPACT", "palclass", "PALCLASS"},
    {"LOOKPREPOSITION", "agent", "LOOKTARGET"},
    {"LOOKPREPOSITION", "actor", "LOOKTARGET"},
    {"LOOKPREPOSITION", "cam", "LOOKTARGET"},
    {"NATLANGMOD", "palclass", "MODPALCLASS"},
    {"ALIAS", "float", "ALIASID"},
};

// --- Words ---

bool IsAnyOf(const String& word, std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        if (word.EqualsIgnoreCase(String(text)))
            return true;
    }
    return false;
}

// A reading of 0 can mean a zero or no number at all, so values within 1e-6 of zero count only
// when spelled in one of the three ways below. Other words need just a leading number: "3rd"
// counts as 3.
bool IsNumberWord(const String& word) {
    const float value = ReadActingFloat(word);
    if (double(value) < -1e-6 || double(value) > 1e-6)
        return true;
    return word == "0" || word == ".0" || word == "0.0";
}

// Runs each word of the text (',' and ' ' separate; runs give no empty words) through the grammar.
// A word the grammar refuses starts a pending phrase; each later word is tried joined to every
// pending phrase, oldest (longest) first, until one is accepted.
void WalkPhrases(DFA<String>& grammar, std::string_view text) {
    // Holds every run of refused words that ends at the latest one. After A and B are refused it
    // is "A B", "B"; then C is tried alone, as "A B C" and as "B C". Each refusal adds an entry,
    // so the tries grow with the square of the word count, which kMaxTextLength keeps bounded.
    std::vector<String> pending;
    size_t position = 0;
    while (position < text.size()) {
        const size_t start = text.find_first_not_of(", ", position);
        if (start == std::string_view::npos)
            break;
        const size_t end = std::min(text.find_first_of(", ", start), text.size());
        position = end;
        const String token(text.substr(start, end - start));
        // The single word goes first, so a word the grammar takes by itself is never joined to the
        // phrase before it.
        bool accepted = grammar.Step(token);
        for (size_t i = 0; !accepted && i < pending.size(); ++i) {
            // Words are joined by one space whatever separated them, so "a, b" is tried as "a b".
            pending[i] += ' ';
            pending[i] += token;
            accepted = grammar.Step(pending[i]);
        }
        if (accepted)
            pending.clear();
        else
            pending.push_back(token);
    }
}

} // namespace

// Converting a double beyond float's range is undefined, so such values become an infinity of the
// same sign: "1e39" gives positive infinity. NaN is passed on as NaN.
float ReadActingFloat(const String& text) {
    const double value = ReadLeadingNumber(text.c_str());
    if (std::isnan(value))
        return float(value);
    if (value > double(FLT_MAX))
        return HUGE_VALF;
    if (value < -double(FLT_MAX))
        return -HUGE_VALF;
    return float(value);
}

// Fills the one static grammar from the two tables on the first call. Every caller gets the same
// object, including its current state and user data.
DFA<String>& BuildActingGrammar() {
    static DFA<String> sGrammar;
    static bool sBuilt = false;
    if (!sBuilt) {
        sBuilt = true;
        sGrammar.SetClassifier(ClassifyActingWord);
        for (const StateRow& row : kStates)
            sGrammar.AddState(String(row.mName), row.mbAccepting, row.mpOnEnter);
        sGrammar.SetStartState(String("START"));
        for (const TransitionRow& row : kTransitions)
            sGrammar.AddTransition(String(row.mFrom), String(row.mWordClass), String(row.mTo));
    }
    return sGrammar;
}

// The first matching test wins, so a name that is both actor and agent is an "actor", and a
// palette class called "stop" cannot be reached by that word. The palette test comes last because
// it may have to load a style guide, and it needs a command whose actor is known. A word no test
// claims stays its own class, which is how "alias" matches.
void ClassifyActingWord(const String& word, String& wordClass, void* command) {
    wordClass = word;
    if (ActorAgentMapper::IsActor(word))
        wordClass = "actor";
    else if (Agent::FindAgent(Symbol::FromString(word)))
        wordClass = "agent";
    else if (IsAnyOf(word, {"look", "looking"}))
        wordClass = "look";
    else if (IsAnyOf(word, {"act", "acting"}))
        wordClass = "act";
    else if (IsAnyOf(word, {"stop"}))
        wordClass = "stop";
    else if (IsAnyOf(word, {"s"}))
        wordClass = "silent";
    else if (IsAnyOf(word, {"slightly", "very"}))
        wordClass = "natlangmod";
    else if (IsAnyOf(word, {"at", "towards", "in", "on"}))
        wordClass = "preposition";
    else if (IsNumberWord(word))
        wordClass = "float";
    else if (command && !CommandOf(command).mActor.empty() && FindClassForWord(CommandOf(command).mActor, word))
        wordClass = "palclass";
}

// Callbacks write as the words are accepted, so a false result can leave the command partly
// filled. Kind, channel and parameters are not cleared first; start from a fresh command unless
// the old values should stay.
bool ParseActingCommand(ActingCommand& command, const String& text, const String& defaultActor) {
    QV_GUARD(!gParsing, false, "acting command: refused inside another parse");
    command.mActor = defaultActor;
    std::string_view view(text);
    // Text after an embedded NUL is ignored and does not count towards the length limit.
    view = view.substr(0, view.find('\0'));
    if (view.size() > ActingCommand::kMaxTextLength) {
        command.mbValid = false;
        ConsoleReport(kConsoleLevelError, nullptr, "acting command: %zu bytes is longer than %zu, not parsed",
                      view.size(), ActingCommand::kMaxTextLength);
        return false;
    }
    // Raised only after the early returns, so none of them has to lower it again.
    gParsing = true;
    DFA<String>& grammar = BuildActingGrammar();
    grammar.SetUserData(&command);
    grammar.Reset();
    WalkPhrases(grammar, view);
    // The grammar outlives the caller's command, so it must not keep a pointer to it.
    grammar.SetUserData(nullptr);
    gParsing = false;
    command.mbValid = grammar.IsAccepting();
    return command.mbValid;
}

// The parse result is not returned here; callers read mbValid.
ActingCommand::ActingCommand(const String& text, const String& defaultActor) {
    ParseActingCommand(*this, text, defaultActor);
}

// A missing parameter leaves value untouched. One that is present but not numeric still returns
// true, with 0.
bool ActingCommand::GetFloat(const String& name, float& value) const {
    auto parameter = mParameters.find(name);
    if (parameter == mParameters.end())
        return false;
    value = ReadActingFloat(parameter->second);
    return true;
}
