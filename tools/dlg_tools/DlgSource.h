#pragma once
// Dialog graphs from ".dlog" text sources, written with the engine's serialisers. A source nests by
// indentation (spaces); '#' starts a comment line:
//
//   folder NAME                       a folder of the graph
//     chain [NAME]                    a folder child heading a chain; its nodes are indented below
//       KIND NAME                     a node of type "DlgNode" + KIND, made by its description
//         visibility script TEXT      the script visibility condition
//         visibility dies off         the died-off visibility flag
//         chore FILE AGENT            exchanges: the authored chore that plays the lines, on AGENT
//         line ID START END FLAGS     exchanges: a line (resource "<ID>.langres" in the chore)
//         visibility rule KEY = VALUE the game-logic rule: KEY must equal VALUE
//         prop KEY = VALUE            a String key of the user property set (group 1 and the
//                                     choice presentation read it)
//         condition input             wait nodes and choices: a pick the scripts raise
//         condition time SECONDS      ... a span of scaled seconds
//         condition indefinitely      ... a time that never runs out
//         condition rule KEY = VALUE  ... a game-logic rule: KEY equals VALUE
//         test|action|else KEY = VALUE  logic nodes: the rule's test, actions and else-actions
//         MEMBER = VALUE              a stored member of the kind (enum value names allowed)
//         element [NAME]              a child of the node's default child set heading a chain;
//                                     its nodes are indented below it ("choice" says the same)
//         pre [NAME], post [NAME]     choices nodes: the pre- and post-choice chains
//
// A child's own settings (visibility, prop, condition, MEMBER = VALUE) are lowercase lines before its
// first node.
// VALUEs "true" and "false" are bools, whole numbers ints, anything else a String.
//
// Ids are the Symbol of "<file>:" and the node's name ("chain "/"element " and the first node's
// name for children, "folder " and its name for folders). Nodes are stored in text order.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Dlg;

struct DlgSourceNode;

struct DlgSourceChain {
    std::string mName;
    std::string mSet;                                       // empty (the default set), "pre" or "post"
    std::vector<std::pair<int32_t, std::string>> mSettings; // the child's own: line number, text
    std::vector<DlgSourceNode> mNodes;
};

struct DlgSourceNode {
    int32_t mLine = 0;
    std::string mKind;
    std::string mName;
    std::vector<std::pair<int32_t, std::string>> mSettings; // line number, text
    std::vector<DlgSourceChain> mElements;
};

struct DlgSourceFolder {
    std::string mName;
    std::vector<DlgSourceChain> mChains;
};

struct DlgSource {
    std::vector<DlgSourceFolder> mFolders;
};

// The structure of a source; false with "line N: ..." in error at the first bad line.
bool ParseDlgSource(const std::string& text, DlgSource& source, std::string& error);

// The graph named `file` built from the source, and the files it needs beside it (the exchanges'
// chores, by name). False with "line N: ..." in error for a kind that is no node type, a setting
// the kind does not take, or a value its member cannot read; unbuiltKind (when given) tells
// whether the failure was a node kind of the dialog system that this engine does not build yet.
bool BuildDlgFromSource(const DlgSource& source, const std::string& file, Dlg& dlg,
                        std::map<std::string, std::vector<uint8_t>>& files, std::string& error,
                        bool* unbuiltKind = nullptr);

// ParseDlgSource then BuildDlgFromSource, then the graph's bytes into files[file].
bool WriteDlgFromSourceText(const std::string& text, const std::string& file,
                            std::map<std::string, std::vector<uint8_t>>& files, std::string& error,
                            bool* unbuiltKind = nullptr);
