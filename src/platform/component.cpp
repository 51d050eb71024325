/*
 * Links each component into its owner's list for exactly its own lifetime, so either may be
 * deleted first.
 */
#include "component.h"

#include <algorithm>

namespace platform {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Finds the list already empty where a derived destructor, such as TForm's, has called this
  // earlier.
  DestroyComponents();
  if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents() {
  // Each destructor takes itself out of the list.
  while (!components_.empty()) delete components_.back();
}

// Searches directly owned components only; of equal names the oldest wins, and no match gives
// null.
TComponent* TComponent::FindComponent(std::string_view name) const {
  auto found = std::find_if(components_.begin(), components_.end(),
                            [&](const TComponent* c) { return c->Name == name; });
  return found == components_.end() ? nullptr : *found;
}

}  // namespace platform
