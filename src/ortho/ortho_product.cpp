#include "ortho/ortho_product.h"

#include "logdata/cindral_dsp_log.h"

namespace cg {

void MakeOrthoProduct(const ProductContext& context, const std::string& log_path,
                      std::unique_ptr<OrthoResult>& kept, const OrthoOptions& options) {
  MessageSink& messages = context.messages;

  auto source = std::make_unique<CindralDspLog>(messages, context.caption);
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
