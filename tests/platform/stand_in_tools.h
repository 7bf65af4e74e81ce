#pragma once
// Stand-ins for ufw, firewall-cmd and pkexec, so that the firewall code runs
// its real programs and tools without touching this machine's firewall.
//
// The stand-ins live in a temporary folder that becomes the whole PATH while
// a test runs, so a real tool cannot be found. Each call appends its argument
// vector to a log (the tool's name and every argument each followed by NUL,
// the record ended by a line break) and answers from a state folder: for the
// arguments joined by "_" (with "/" and blanks also "_"), the files
// <tool>.<key>.out, .err, .exit and .sleep give its standard output, standard
// error, exit code and a pause before answering; nothing there means no
// output and exit code 0. The firewall tools insist on LC_ALL=C, which the
// code under test must set. pkexec execs its arguments unless pkexec.exit
// says otherwise.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace qel::platform::test {

using ToolCall = std::vector<std::string>;  // the tool's name, then its arguments

class StandInTools {
public:
    StandInTools() : folder_("qel-firewall-stand-ins") {
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(state());
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        ::setenv("PATH", bin().c_str(), 1);
    }
    ~StandInTools() { ::setenv("PATH", saved_path_.c_str(), 1); }
    StandInTools(const StandInTools&) = delete;
    StandInTools& operator=(const StandInTools&) = delete;

    std::filesystem::path bin() const { return folder_.path() / "bin"; }
    std::filesystem::path state() const { return folder_.path() / "state"; }
    std::filesystem::path log() const { return folder_.path() / "calls.log"; }
    std::filesystem::path folder() const { return folder_.path(); }

    // Installs the stand-in named `tool` ("ufw", "firewall-cmd" or "pkexec").
    void install(const std::string& tool) {
        const std::filesystem::path script = bin() / tool;
        std::ofstream out(script);
        out << "#!/bin/sh\n"
               "state='" << state().string() << "'\n"
               "tool=${0##*/}\n"
               "{ printf '%s\\0' \"$tool\" \"$@\"; printf '\\n'; } >> '" << log().string() << "'\n"
               "key=\"$tool.$(printf '%s_' \"$@\" | /usr/bin/tr '/ ' '__')\"\n";
        if (tool == "pkexec") {
            out << "if [ -f \"$state/pkexec.exit\" ]; then\n"
                   "  [ -f \"$state/pkexec.err\" ] && /bin/cat \"$state/pkexec.err\" >&2\n"
                   "  read code < \"$state/pkexec.exit\"; exit \"$code\"\n"
                   "fi\n"
                   "exec \"$@\"\n";
        } else {
            out << "if [ \"$LC_ALL\" != C ]; then echo \"$tool: run without LC_ALL=C\" >&2; exit 99; fi\n"
                   "if [ -f \"$state/$key.sleep\" ]; then read pause < \"$state/$key.sleep\"; /bin/sleep \"$pause\"; fi\n"
                   "[ -f \"$state/$key.out\" ] && /bin/cat \"$state/$key.out\"\n"
                   "[ -f \"$state/$key.err\" ] && /bin/cat \"$state/$key.err\" >&2\n"
                   "code=0\n"
                   "[ -f \"$state/$key.exit\" ] && read code < \"$state/$key.exit\"\n"
                   "exit \"$code\"\n";
        }
        out.close();
        ::chmod(script.c_str(), 0755);
    }

    // What the stand-in answers to `call` ({tool, arguments...}).
    void answer(const ToolCall& call, const std::string& output, int exit_code = 0, const std::string& error = "") {
        const std::string base = key(call);
        if (!output.empty()) write(base + ".out", output);
        if (!error.empty()) write(base + ".err", error);
        if (exit_code != 0) write(base + ".exit", std::to_string(exit_code) + "\n");
    }
    void pause(const ToolCall& call, int seconds) { write(key(call) + ".sleep", std::to_string(seconds) + "\n"); }
    void pkexec_ends(int exit_code, const std::string& error = "") {
        write("pkexec.exit", std::to_string(exit_code) + "\n");
        if (!error.empty()) write("pkexec.err", error);
    }

    std::vector<ToolCall> calls() const {
        std::ifstream in(log(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<ToolCall> records;
        ToolCall record;
        std::string field;
        bool after_field = true;
        for (const char c : bytes) {
            if (c == '\n' && after_field && field.empty()) {
                records.push_back(std::move(record));
                record.clear();
            } else if (c == '\0') {
                record.push_back(std::move(field));
                field.clear();
                after_field = true;
            } else {
                field += c;
                after_field = false;
            }
        }
        return records;
    }

    // The calls, after making sure that the stand-ins did answer: an empty
    // log where tools were to run would mean that something else answered.
    std::vector<ToolCall> calls_of_tools_that_ran() const {
        std::vector<ToolCall> records = calls();
        if (records.empty()) {
            std::cerr << "No stand-in firewall tool was called; stopping before a real tool can run.\n";
            std::abort();
        }
        return records;
    }

private:
    std::string key(const ToolCall& call) const {
        std::string text = call.front() + ".";
        for (std::size_t i = 1; i < call.size(); ++i) text += call[i] + "_";
        for (std::size_t i = call.front().size() + 1; i < text.size(); ++i) {
            if (text[i] == '/' || text[i] == ' ') text[i] = '_';
        }
        return text;
    }
    void write(const std::string& name, const std::string& content) {
        std::ofstream(state() / name, std::ios::binary) << content;
    }

    testing::TempFolder folder_;
    std::string saved_path_;
};

}  // namespace qel::platform::test
