// The composer's pending attachments, kept in the node's draft, and its
// attachment step: one step at a time, all of a set or none of it.
import { useCallback } from 'react';
import { useStore } from 'zustand';
import { attachmentsRead, type Attachments } from '../../core/composer/attachments';
import { NO_ATTACHMENTS, type DraftStore } from '../../core/composer/composer_draft';
import { errorText } from '../../core/error_text';
import { canvasSurface } from '../../host/canvas_image_surface';

export function useComposerAttachments(id: string, draft: DraftStore, setError: (text: string) => void) {
  const attachments = useStore(draft, (state) => state.attachments);
  const attaching = useStore(draft, (state) => state.attaching);

  // Through the draft, so a step that ends after the session closed is kept.
  const change = useCallback(
    (next: (now: Attachments) => Attachments) => draft.setState((now) => ({ attachments: next(now.attachments) })),
    [draft],
  );

  const attach = useCallback(
    async (chosen: File[]) => {
      if (chosen.length === 0 || draft.getState().attaching) return;
      draft.setState({ attaching: true });
      try {
        const read = await attachmentsRead(id, chosen, draft.getState().attachments.files.length, canvasSurface);
        change((now) => ({ images: [...now.images, ...read.images], files: [...now.files, ...read.files] }));
        setError('');
      } catch (error) {
        setError(errorText(error));
      } finally {
        draft.setState({ attaching: false });
      }
    },
    [id, draft, change, setError],
  );

  const removeImage = (index: number) => change((now) => ({ ...now, images: now.images.filter((_, at) => at !== index) }));
  const removeFile = (index: number) => change((now) => ({ ...now, files: now.files.filter((_, at) => at !== index) }));
  const clear = () => change(() => NO_ATTACHMENTS);

  return { attachments, attaching, attach, removeImage, removeFile, clear };
}
