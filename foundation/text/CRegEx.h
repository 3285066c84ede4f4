#pragma once
// Runs a regular expression (Boost, Perl syntax, default flags) over a text
// and hands the groups back as plain strings. Engine failures become false
// (or an empty result) and a last-error text, never an exception.
//
// A match is a list: element 0 the whole match, element i group i; a group
// that took no part gives an empty string. Each call compiles its pattern
// anew. Not locked: an object belongs to one thread.
#include <boost/exception/exception.hpp>
#include <boost/regex.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/CUniteBase.h"
#include "foundation/text/StringConvert.h"

template <class StringT, class RegexT = boost::basic_regex<typename StringT::value_type>,
          class ResultsT = boost::match_results<typename StringT::const_iterator>>
class CRegEx : public CUniteBase {
public:
    using Groups = std::vector<StringT>;

    // Every match from left to right, each search starting where the last
    // one ended (an empty match moves on by one character). True when at
    // least one was found; matches found before a failure stay in the output.
    bool fetchAll(std::vector<Groups>& matches, const StringT& pattern, const StringT& text) {
        if (pattern.empty() || text.empty()) return false;
        matches.clear();
        try {
            RegexT re(pattern);
            using Iterator = boost::regex_iterator<typename StringT::const_iterator, typename StringT::value_type,
                                                   typename RegexT::traits_type>;
            for (Iterator it(text.begin(), text.end(), re), end; it != end; ++it) matches.push_back(GroupsOf(*it));
        } catch (...) {
            Report(__PRETTY_FUNCTION__);
        }
        return !matches.empty();
    }

    // The groups of the first match.
    bool fetch(Groups& groups, const StringT& pattern, const StringT& text) {
        if (pattern.empty() || text.empty()) return false;
        groups.clear();
        try {
            RegexT re(pattern);
            ResultsT m;
            if (!boost::regex_search(text, m, re)) return false;
            groups = GroupsOf(m);
            return true;
        } catch (...) {
            Report(__PRETTY_FUNCTION__);
        }
        return false;
    }

    // Group index of the first match; -1 joins all elements with separator.
    // Empty for no match or an index out of range.
    StringT fetchGroup(const StringT& pattern, const StringT& text, int index, const StringT& separator) {
        if (pattern.empty() || text.empty()) return StringT();
        Groups groups;
        if (!fetch(groups, pattern, text)) return StringT();
        if (index == -1) {
            StringT joined;
            for (size_t i = 0; i < groups.size(); ++i) {
                if (i > 0) joined += separator;
                joined += groups[i];
            }
            return joined;
        }
        if (index >= 0 && static_cast<size_t>(index) < groups.size()) return groups[static_cast<size_t>(index)];
        return StringT();
    }

private:
    template <class Match>
    static Groups GroupsOf(const Match& m) {
        Groups groups;
        for (size_t i = 0; i < m.size(); ++i) groups.push_back(m[i].matched ? StringT(m[i].first, m[i].second) : StringT());
        return groups;
    }

    // Called inside a catch handler: sorts the engine's failures into the
    // last error; anything else (memory exhaustion) goes on to the caller.
    void Report(const char* operation) {
        try {
            throw;
        } catch (const boost::regex_error& e) {
            setLastErrFmt(L"fetch boost::bad_expression %ls", Acsi2WideByteStr(e.what()).c_str());
        } catch (const boost::bad_weak_ptr& e) {
            setLastErrFmt(L"fetch boost::bad_weak_ptr %ls", Acsi2WideByteStr(e.what()).c_str());
        } catch (const std::runtime_error& e) {
            // This Boost reports a search too complex for the engine as a plain
            // runtime_error rather than a regex_error; it is the same failure.
            setLastErrFmt(L"fetch boost::bad_expression %ls", Acsi2WideByteStr(e.what()).c_str());
        } catch (const boost::exception&) {
            setLastErrFmt(L"boost::exception %s", operation);
        }
    }
};
