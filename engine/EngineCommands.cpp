/*
 * Turns a line of text into one run of a command object. Registration fills a process-wide list
 * with heap-allocated builders, and unregistration empties it again. Parsing splits the line,
 * finds the builder for the first word, lets it create a command, runs that with the remaining
 * words and copies its results out before deleting it. Between registration and unregistration the
 * list owns the builders, while each command belongs to the parse that created it.
 */
#include "engine/EngineCommands.h"

#include "core/LinkedList.h"
#include "core/SplitQuotedString.h"
#include "engine/GameEngine.h"
#include "script/ScriptCalls.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/vm/VmApi.h"

namespace {

// A function-local static is built on first use, so the list exists however early a caller reaches
// it.
LinkedList<CommandBuilder, 0>& Builders() {
    static LinkedList<CommandBuilder, 0> sBuilders;
    return sBuilders;
}

// Searches in registration order, so of two builders with the same word the earlier one wins.
CommandBuilder* FindBuilder(const String& word) {
    for (CommandBuilder* builder = Builders().GetFirst(); builder; builder = builder->GetListNext()) {
        if (builder->GetName() == word)
            return builder;
    }
    return nullptr;
}

} // namespace

bool Cmd_GameEngineRun::Execute(const DCArray<String>&) {
    GameEngine::RunWithCommandLine(nullptr);
    return true;
}

bool Cmd_LoadScript::Execute(const DCArray<String>& arguments) {
    if (arguments.IsEmpty())
        return false;
    // The script must be scheduled first, because the run returns only once the application has
    // ended.
    ScheduleStartupScript(arguments[0], false);
    GameEngine::RunWithCommandLine(nullptr);
    return true;
}

bool Cmd_SetLanguageDatabase::Execute(const DCArray<String>& arguments) {
    lua_State* L = GetScriptState();
    if (arguments.IsEmpty() || !L)
        return false;
    const String& name = arguments[0];
    // The stack height is taken before the guarded call and restored after it, so whatever the
    // lookup or the call leaves behind is dropped.
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [&name](lua_State* state) {
        int32_t index = 0;
        // A missing function is not a failure: the lambda just returns and the command still
        // answers true.
        if (!LookUpScriptFunction(state, "LanguageSetDatabase", &index))
            return;
        // The length is passed explicitly, so the name needs no escaping and is not cut at an
        // embedded zero.
        lua_pushlstring(state, name.c_str(), name.size());
        CallScriptFunctionAt(state, index);
    });
    lua_settop(L, height);
    return true;
}

int32_t GetCommandBuilderCount() { return Builders().GetCount(); }

void GameEngine::RegisterCommandBuilders() {
    Builders().PushBack(new CommandBuilder_Typed<Cmd_GameEngineRun>("Run"));
    Builders().PushBack(new CommandBuilder_Typed<Cmd_LoadScript>("LoadScript"));
    Builders().PushBack(new CommandBuilder_Typed<Cmd_SetLanguageDatabase>("SetLanguageDatabase"));
}

void GameEngine::UnregisterCommandBuilders() {
    while (CommandBuilder* builder = Builders().GetFirst()) {
        // Unlinked before it is deleted, so the list never holds a dangling node and GetFirst
        // moves on to the next builder.
        Builders().Remove(builder);
        delete builder;
    }
}

// A line of separators only, or a command without its argument, answers false.
bool GameEngine::ParseCommandLine(const char* commandLine, DCArray<String>& results) {
    // Cleared before any early return, so a failed parse never leaves an earlier command's results
    // behind.
    results.ClearElements();
    if (!commandLine || !commandLine[0])
        return false;
    DCArray<String> words;
    SplitQuotedString(String(commandLine), words);
    if (words.IsEmpty())
        return false;
    // Every word is converted, the command word included, and this happens before the lookup:
    // "LoadScript a/b.lua" passes "a\b.lua".
    for (String& word : words)
        word.SlashesToBackslashes();
    CommandBuilder* builder = FindBuilder(words[0]);
    // An unknown command word counts as handled: true, with empty results.
    if (!builder)
        return true;
    DCArray<String> arguments;
    for (int32_t i = 1; i < words.GetSize(); ++i)
        arguments.Add(words[i]);
    GameEngineCommand* command = builder->Create();
    if (!command)
        return false;
    const bool result = command->Execute(arguments);
    // GetResults refers into the command, so the copy must come before the delete. It is made even
    // when Execute answered false.
    results.Assign(command->GetResults());
    delete command;
    return result;
}
