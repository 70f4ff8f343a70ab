#pragma once
// The interface through which the back end reaches outside sources of GIFs.
#include <string>

namespace lk::external {

class ExternalProvider {
 public:
  virtual ~ExternalProvider() = default;
  virtual std::string name() const = 0;
  virtual bool requires_auth() const = 0;
  virtual bool is_configured() const = 0;
  virtual void set_api_key(std::string key) = 0;
};

}  // namespace lk::external
