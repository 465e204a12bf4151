#pragma once
#include "core/DCArray.h"
#include "core/ListNode.h"
#include "core/String.h"

#include <cstdint>

// Engine commands: a command line names one command and its arguments. The builders sit in one
// global list; parsing picks the first builder whose word equals the line's first word exactly
// (case included) and runs a fresh command once with the remaining words. Main thread only.

// A command run once by the parser.
class GameEngineCommand : public ListNode<GameEngineCommand, 0> {
public:
    GameEngineCommand() = default;
    virtual ~GameEngineCommand() = default;
    GameEngineCommand(const GameEngineCommand&) = delete;
    GameEngineCommand& operator=(const GameEngineCommand&) = delete;

    virtual bool Execute(const DCArray<String>& arguments) = 0;

    const DCArray<String>& GetResults() const { return mResults; }

protected:
    DCArray<String> mResults;
};

class CommandBuilder : public ListNode<CommandBuilder, 0> {
public:
    explicit CommandBuilder(const char* word) : mWord(word) {}
    virtual ~CommandBuilder() = default;
    CommandBuilder(const CommandBuilder&) = delete;
    CommandBuilder& operator=(const CommandBuilder&) = delete;

    virtual String GetName() const = 0;
    // A new command, owned by the caller.
    virtual GameEngineCommand* Create() const = 0;

protected:
    String mWord;
};

template <class Command>
class CommandBuilder_Typed final : public CommandBuilder {
public:
    using CommandBuilder::CommandBuilder;
    String GetName() const override { return mWord; }
    GameEngineCommand* Create() const override { return new Command(); }
};

// "Run": runs the engine until the application ends.
class Cmd_GameEngineRun final : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// "LoadScript name": schedules the script as the start-up script, then runs as "Run" does. False,
// doing nothing, without a name.
class Cmd_LoadScript final : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// "SetLanguageDatabase name": starts the global "LanguageSetDatabase" as a script thread with the
// name as its one string argument (no source text is built from it). False without a name.
class Cmd_SetLanguageDatabase final : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

int32_t GetCommandBuilderCount();
