/*
 * Registers the JSON codecs for the records exchanged with the skill hub. Each ZOVANE_JSON_RECORD
 * lists the wire keys and the struct members they bind to. ZOVANE_JSON_RECORD_CODEC then produces
 * the codec for the four records the client reads. The upload request gets only a writer, because
 * the client only ever sends it, and that writer goes through the same record description.
 */
#include "vantry/records.hpp"

#include "json/codec.hpp"

namespace json = zovane::platform::json;
namespace v = zovane::runtime::vantry;
using json::field;
using json::field_default;

namespace zovane::platform::json {
// Only "tags" goes through field_default, so a missing tags key reads as an empty list; all other
// keys use field.
ZOVANE_JSON_RECORD(v::VantrySkillMeta, "VantrySkillMeta", Chat,
                   field("name", &v::VantrySkillMeta::name),
                   field("description", &v::VantrySkillMeta::description),
                   field("author", &v::VantrySkillMeta::author),
                   field("version", &v::VantrySkillMeta::version),
                   field("download_url", &v::VantrySkillMeta::download_url),
                   field("rating", &v::VantrySkillMeta::rating),
                   field("download_count", &v::VantrySkillMeta::download_count),
                   field_default("tags", &v::VantrySkillMeta::tags),
                   field("created_at", &v::VantrySkillMeta::created_at),
                   field("updated_at", &v::VantrySkillMeta::updated_at));
// "description" is read here but not kept when an install stores the server.
ZOVANE_JSON_RECORD(v::VantryMcpMeta, "VantryMcpMeta", Chat,
                   field("name", &v::VantryMcpMeta::name),
                   field("url", &v::VantryMcpMeta::url),
                   field("description", &v::VantryMcpMeta::description));
ZOVANE_JSON_RECORD(v::VantryVersionMeta, "VantryVersionMeta", Chat,
                   field("version", &v::VantryVersionMeta::version),
                   field("created_at", &v::VantryVersionMeta::created_at),
                   field("download_url", &v::VantryVersionMeta::download_url));
// These keys are exactly what upload_skill posts; the writer at the end of the file emits them
// through write_record.
ZOVANE_JSON_RECORD(v::VantryUploadRequest, "VantryUploadRequest", Chat,
                   field("name", &v::VantryUploadRequest::name),
                   field("description", &v::VantryUploadRequest::description),
                   field("author", &v::VantryUploadRequest::author),
                   field("version", &v::VantryUploadRequest::version),
                   field("prompt", &v::VantryUploadRequest::prompt),
                   field("tags", &v::VantryUploadRequest::tags));
// "success" is read but not checked by upload_skill, which returns the reply whatever its value.
ZOVANE_JSON_RECORD(v::VantryUploadResponse, "VantryUploadResponse", Chat,
                   field("success", &v::VantryUploadResponse::success),
                   field("message", &v::VantryUploadResponse::message),
                   field("skill_id", &v::VantryUploadResponse::skill_id),
                   field("download_url", &v::VantryUploadResponse::download_url));
}  // namespace zovane::platform::json

// Four records get a full codec; VantryUploadRequest is left out because it is only written.
ZOVANE_JSON_RECORD_CODEC(v::VantrySkillMeta)
ZOVANE_JSON_RECORD_CODEC(v::VantryMcpMeta)
ZOVANE_JSON_RECORD_CODEC(v::VantryVersionMeta)
ZOVANE_JSON_RECORD_CODEC(v::VantryUploadResponse)

void zovane::platform::json::Codec<v::VantryUploadRequest, void>::write(Writer& w, const v::VantryUploadRequest& value) {
    // Writes every field registered for VantryUploadRequest above, in that order.
    write_record(w, value);
}
