#pragma once
// The face dialect: faces write $hour for the variable __hour, the words and,
// or, not, lt, le, gt, ge for the operators, and #rrggbb for a colour text.
// The rewrite turns a formula as the face holds it into the plain expression
// language the evaluator reads.

#include <string>
#include <string_view>

namespace quillmere::core::metadata::formula {

// "$hour and not $wave" -> "__hour &&  ! __wave"; "#FF8800" -> "\"#ff8800\"".
// Quoted texts pass unchanged. Comments are not recognised: words inside
// them are rewritten too, which the evaluator then skips with the comment.
std::string rewrite_dialect(std::string_view formula);

}  // namespace quillmere::core::metadata::formula
