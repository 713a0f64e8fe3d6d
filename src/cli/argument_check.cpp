// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/argument_check.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace {

// Options whose values are a closed set: the words, and how the message
// names them.
struct Choice {
    const char* Option;
    const char* Words;
    std::string_view Values[2];
};

constexpr Choice kChoices[] = {
    {"--speed", "9600 or 57600", {"9600", "57600"}},
};

// Edits from one word to the other: a letter put in, left out, changed, or
// two neighbours swapped ("lgo" is one from "log").
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// A name without its leading dashes: options are compared by their words.
std::string Bare(const std::string& name) {
    const std::size_t from = name.find_first_not_of('-');
    return from == std::string::npos ? std::string() : name.substr(from);
}

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

// How an option is named in a message: its long name, else its short one.
std::string Spelling(const CLI::Option* o) {
    if (!o->get_lnames().empty()) return "--" + o->get_lnames().front();
    return "-" + o->get_snames().front();
}

bool TakesValue(const CLI::Option* o) { return o->get_expected_max() > 0; }

bool TakesOneValue(const CLI::Option* o) {
    return TakesValue(o) && o->get_items_expected_max() <= 1 &&
           o->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw;
}

// The options a word may name in `sub`: its own, then those of the programs
// above it that fall through to it (--log, --trace).
struct Scope {
    std::vector<const CLI::App*> Apps;

    const CLI::Option* Find(const std::string& name) const {
        for (const CLI::App* app : Apps)
            for (const CLI::Option* o : app->get_options())
                if (!o->get_positional() && o->check_name(name)) return o;
        return nullptr;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const CLI::App* app : Apps)
            for (const CLI::Option* o : app->get_options()) {
                if (o->get_positional()) continue;
                for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
                for (const std::string& s : o->get_snames()) names.push_back("-" + s);
            }
        return names;
    }
};

std::string Unknown(const char* what, const std::string& word, const std::vector<std::string>& names) {
    std::string text = std::string("unknown ") + what + " '" + word + "'";
    const std::string near = NearestName(word, names);
    if (!near.empty()) text += " (did you mean '" + near + "'?)";
    return text;
}

std::string ValueProblem(const CLI::Option* o, const std::string& value) {
    const std::string name = Spelling(o);
    for (const Choice& c : kChoices)
        if (name == c.Option && std::find(std::begin(c.Values), std::end(c.Values), value) == std::end(c.Values))
            return name + " takes " + c.Words + ", not '" + value + "'";
    return {};
}

// Walks the arguments of one program (the whole one, or a subcommand):
// options with their values; positionals counted. Stops at the first
// problem, or at the first positional when `stopAtPositional` (the
// subcommand's name).
class Walk {
public:
    Walk(const Scope& scope, const std::vector<std::string>& args, std::size_t from)
        : scope_(scope), args_(args), at_(from) {}

    std::size_t At() const { return at_; }
    bool Help() const { return help_; }
    const std::map<const CLI::Option*, int>& Seen() const { return seen_; }
    std::vector<std::string> Positionals;

    // Options up to the end (or the first positional when stopAtPositional);
    // empty when they are fine, else the problem.
    std::string Run(bool stopAtPositional) {
        bool optionsEnded = false;
        for (; at_ < args_.size(); ++at_) {
            const std::string& arg = args_[at_];
            if (IsHelp(arg)) {
                help_ = true;
                return {};
            }
            if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
                if (stopAtPositional) return {};
                Positionals.push_back(arg);
                continue;
            }
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            const std::string problem = arg[1] == '-' ? Long(arg) : Short(arg);
            if (!problem.empty()) return problem;
        }
        return {};
    }

private:
    std::string Count(const CLI::Option* o, const std::string& as) {
        if (++seen_[o] > 1 && TakesOneValue(o)) return as + " given twice";
        return {};
    }

    // The value of `o` from the next argument; a problem when there is none.
    std::string NextValue(const CLI::Option* o, const std::string& as) {
        if (at_ + 1 >= args_.size() || (args_[at_ + 1].size() > 1 && args_[at_ + 1][0] == '-'))
            return as + " needs a value (" + o->get_type_name() + ")";
        ++at_;
        return ValueProblem(o, args_[at_]);
    }

    std::string Long(const std::string& arg) {
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const CLI::Option* o = scope_.Find(name);
        if (!o) return Unknown("option", name, scope_.Names());
        if (std::string p = Count(o, name); !p.empty()) return p;
        if (!TakesValue(o)) return eq == std::string::npos ? std::string() : name + " takes no value";
        if (eq != std::string::npos) return ValueProblem(o, arg.substr(eq + 1));
        return NextValue(o, name);
    }

    // "-q", "-qv", "-cX", "-c X".
    std::string Short(const std::string& arg) {
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const std::string name = std::string("-") + arg[i];
            const CLI::Option* o = scope_.Find(name);
            // An unknown first letter names the whole word ("-sped" for "--speed").
            if (!o) return Unknown("option", i == 1 ? arg : name, scope_.Names());
            if (std::string p = Count(o, name); !p.empty()) return p;
            if (!TakesValue(o)) continue;
            if (i + 1 < arg.size()) return ValueProblem(o, arg.substr(i + 1));
            return NextValue(o, name);
        }
        return {};
    }

    const Scope& scope_;
    const std::vector<std::string>& args_;
    std::size_t at_;
    bool help_ = false;
    std::map<const CLI::Option*, int> seen_;
};

std::vector<std::string> SubcommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(sub->get_name());
    names.emplace_back("help");
    return names;
}

}  // namespace

std::string NearestName(const std::string& word, const std::vector<std::string>& names) {
    const std::string w = Bare(word);
    if (w.size() < 2) return {};  // every letter is one edit from every other
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& name : names) {
        const std::string n = Bare(name);
        const std::size_t d = EditDistance(w, n);
        const bool prefix = w.size() > 2 && n.rfind(w, 0) == 0;
        // One edit in a short name, about one in three in a longer one.
        const std::size_t allowed = std::max<std::size_t>(1, (n.size() + 1) / 3);
        if ((d <= allowed || prefix) && (best.empty() || d < bestDistance)) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

const CLI::App* FindSubcommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (sub->check_name(name)) return sub;
    return nullptr;
}

ArgumentProblem CheckArguments(const CLI::App& app, const std::vector<std::string>& args) {
    ArgumentProblem result;
    Scope top{{&app}};
    Walk global(top, args, 0);
    if (std::string p = global.Run(true); !p.empty() || global.Help()) {
        result.Message = p;
        return result;
    }
    if (global.At() >= args.size()) return result;  // the screen program

    const std::string& name = args[global.At()];
    const CLI::App* sub = FindSubcommand(app, name);
    if (name == "help") {
        result.Subcommand = "help";
        if (global.At() + 1 < args.size()) result.Topic = args[global.At() + 1];
        if (global.At() + 2 < args.size())
            result.Message = "help takes one subcommand, not '" + args[global.At() + 2] + "'";
        else if (global.At() + 1 < args.size() && args[global.At() + 1] != "help" &&
                 !FindSubcommand(app, args[global.At() + 1]))
            result.Message = Unknown("subcommand", args[global.At() + 1], SubcommandNames(app));
        return result;
    }
    if (!sub) {
        result.Message = Unknown("subcommand", name, SubcommandNames(app));
        return result;
    }
    result.Subcommand = sub->get_name();

    // A subcommand with subcommands of its own (job new, job check): its
    // name comes next, and the options are the innermost one's.
    Scope scope{{sub, &app}};
    std::size_t from = global.At() + 1;
    std::string shown = sub->get_name();  // "job new" for an inner one
    while (!sub->get_subcommands([](const CLI::App*) { return true; }).empty() && from < args.size() &&
           !IsHelp(args[from])) {
        const CLI::App* inner = FindSubcommand(*sub, args[from]);
        if (!inner) {
            const std::string what = sub->get_name() + " subcommand";
            result.Message = Unknown(what.c_str(), args[from], SubcommandNames(*sub));
            return result;
        }
        sub = inner;
        shown += " " + inner->get_name();
        scope.Apps.insert(scope.Apps.begin(), inner);
        ++from;
    }
    Walk walk(scope, args, from);
    // The options given before the subcommand count with its own.
    if (std::string p = walk.Run(false); !p.empty() || walk.Help()) {
        result.Message = p;
        return result;
    }
    const CLI::Option* positional = nullptr;
    for (const CLI::Option* o : sub->get_options())
        if (o->get_positional()) positional = o;
    const std::size_t room = positional ? 1 : 0;
    if (walk.Positionals.size() > room) {
        const std::string& extra = walk.Positionals[room];
        result.Message = positional ? shown + " takes one " + positional->get_name() + ", not also '" + extra + "'"
                                    : shown + " takes no argument like '" + extra + "'";
        return result;
    }
    std::string missing;
    for (const CLI::Option* o : sub->get_options()) {
        if (!o->get_required() || o->get_positional() || walk.Seen().count(o) != 0) continue;
        const std::string spelled = o->get_snames().empty() ? Spelling(o) : "-" + o->get_snames().front();
        missing += (missing.empty() ? "" : " and ") + spelled + " " + o->get_type_name();
    }
    if (!missing.empty()) result.Message = shown + " needs " + missing;
    return result;
}
