// The WQL subset the stand-in layer's WMI service answers:
//
//   SELECT * FROM <class> [WHERE <condition>]
//   condition := term { OR term }
//   term      := factor { AND factor }
//   factor    := NOT factor | ( condition ) | <property> IS [NOT] NULL
//              | <property> [NOT] LIKE '<pattern>'
//              | <property> (= | <> | !=) '<text>'
//
// Keywords, class and property names are compared without regard to case,
// as are LIKE patterns and texts ('%' any run of characters, '_' any one
// character). A null property matches no LIKE and no comparison.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace linux_layer {
namespace wql {

struct Node;

// A property's value as a condition sees it: no value for null.
using PropertyReader = std::function<std::optional<std::wstring>(const std::wstring& name)>;

class Query {
 public:
  Query();
  ~Query();
  Query(Query&&) noexcept;
  Query& operator=(Query&&) noexcept;

  const std::wstring& className() const { return className_; }
  // Every property name the condition refers to, as written.
  const std::vector<std::wstring>& properties() const { return properties_; }
  // True when the object whose properties `read` gives satisfies the
  // condition (always, without WHERE).
  bool Matches(const PropertyReader& read) const;

 private:
  friend bool Parse(const std::wstring& text, Query* out);
  std::wstring className_;
  std::vector<std::wstring> properties_;
  std::unique_ptr<Node> where_;
};

// False for text outside the grammar above.
bool Parse(const std::wstring& text, Query* out);

// LIKE matching, without regard to case.
bool Like(const std::wstring& value, const std::wstring& pattern);

// Case-insensitive comparison of ASCII-range names.
bool SameName(const std::wstring& a, const std::wstring& b);

}  // namespace wql
}  // namespace linux_layer
