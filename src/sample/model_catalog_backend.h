#pragma once
// zuno::sample::ModelCatalogBackend: a Model answering the catalogue interface from its own records. With the
// sample catalogue in it, it is the offline sample back end; the command palette searches a copy of the
// application's model through it.
//
// Ownership and threads: it owns its model (a copy) and, like every back end, is used from one thread at a
// time. Every answer is a copy of the model's records.

#include <string_view>
#include <utility>

#include "src/api/catalog_backend.h"
#include "src/model/model.h"

namespace zuno::sample {

inline constexpr std::string_view SAMPLE_BACKEND_NAME = "offline sample";

class ModelCatalogBackend : public api::CatalogBackend {
 public:
  explicit ModelCatalogBackend(model::Model model) : m_model(std::move(model)) {}

  const model::Model& model() const { return m_model; }

  // "offline sample".
  std::string_view name() const override;
  // The videos Model::search_catalogue selects.
  api::BackendOutcome<api::BackendResult> search(std::string_view query) override;
  // The known video, else "no sample video {id}".
  api::BackendOutcome<api::BackendResult> video(std::string_view video_id) override;
  // The known creator with its known videos, else "no sample channel {id}".
  api::BackendOutcome<api::BackendResult> channel(std::string_view channel_id) override;
  // Model::related_in_catalogue.
  api::BackendOutcome<api::BackendResult> related(std::string_view video_id) override;
  // Every known video by views, highest first; equal views keep their catalogue order.
  api::BackendOutcome<api::BackendResult> trending() override;

 private:
  model::Model m_model;
};

}  // namespace zuno::sample
