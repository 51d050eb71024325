#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "types.h"

namespace platform {

// Owns the components created with it as owner and frees them when it is freed itself.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  std::string Name;

  TComponent* Owner() const { return owner_; }
  TComponent* FindComponent(std::string_view name) const;
  const std::vector<TComponent*>& Components() const { return components_; }

 protected:
  // Frees the owned components, newest first.
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

}  // namespace platform
