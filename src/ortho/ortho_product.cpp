#include "ortho/ortho_product.h"

#include "logdata/cindral_dsp_log.h"

namespace cg {

void MakeOrthoProduct(const ProductContext& context, const std::string& log_path,
                      std::unique_ptr<OrthoResult>& kept, const OrthoOptions& options) {
  NullMessageSink null_messages;
  NullCaptionSink null_caption;
  MessageSink& messages = context.messages != nullptr ? *context.messages : null_messages;
  CaptionSink& caption = context.caption != nullptr ? *context.caption : null_caption;

  auto source = std::make_unique<CindralDspLog>(messages, caption);
  source->OnFileOpen(log_path);
  // Only a warning: an older raster is still used, and a missing one is reported by the
  // rectification itself.
  if (!source->HasCurrentBil()) messages.ShowMessage(kNoNedMessage);

  auto ortho = std::make_unique<COrthoRectifier>(context, *source, options);
  COrthoRectifier& rectifier = *ortho;
  kept = std::move(ortho);
  if (!context.StopRequested()) rectifier.RectifyLog(context.output_dir);
}

}  // namespace cg
