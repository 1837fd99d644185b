#pragma once

#include <ostream>
#include <string>
#include <vector>

// The shell blocks of one heading of a Markdown page, as a reader pastes them into one shell:
// every ```sh block under the heading, in order. A block led by the comment
// `<!-- not run: REASON -->` is left out of the run (a window a person works, sudo); it is kept
// in `all` for the checks that hold for every block a reader sees.
struct DocSession {
    std::string file;    // relative to the tree's root: README.md, docs/guide-station.md
    std::string heading; // the heading's text, "" before the first one
    int line = 0;        // the first block's line in the file
    std::string name;    // a test row's name: the file's stem and the heading, [A-Za-z0-9_]
    std::string script;  // the blocks to run, joined
    std::string all;     // every block, the ones not run included
    std::vector<std::string> notRun; // why each block left out is left out
    // Why the blocks must run as an ordinary user (a server that refuses root), from a block led
    // by `<!-- as an ordinary user: REASON -->`; empty when any user may run them. Under root
    // the whole session then runs as `nobody`.
    std::string ordinaryUser;
    // What the blocks say they print: the text after `#=> ` on a line, in order; each must be a
    // whole line of the run's standard output.
    std::vector<std::string> expected;
};

// A relative link on a page: [text](target), target a path with an optional #anchor.
struct DocLink {
    std::string file;
    int line = 0;
    std::string target;
};

// Reads README.md and docs/*.md below `root`, in name order.
std::vector<std::string> DocPages(const std::string& root);
std::vector<DocSession> ReadDocSessions(const std::string& root);
std::vector<DocLink> ReadDocLinks(const std::string& root);
// The anchors GitHub gives a page's headings: lower case, punctuation dropped, blanks as '-',
// a repeated one numbered (-1, -2).
std::vector<std::string> HeadingAnchors(const std::string& root, const std::string& file);

// A row's parameter as gtest prints it: where the blocks are.
void PrintTo(const DocSession& session, std::ostream* out);
