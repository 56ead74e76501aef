// The composer's pending attachments and its attachment step: one step at a
// time, all of a set or none of it.
import { useCallback, useRef, useState } from 'react';
import { attachmentsRead, type Attachments } from '../../core/composer/attachments';
import { errorText } from '../../core/error_text';

const NONE: Attachments = { images: [], files: [] };

export function useComposerAttachments(id: string, setError: (text: string) => void) {
  const [attachments, setAttachments] = useState<Attachments>(NONE);
  const [attaching, setAttaching] = useState(false);
  const busy = useRef(false);
  const attachedFiles = useRef(0);
  attachedFiles.current = attachments.files.length;

  const attach = useCallback(
    async (chosen: File[]) => {
      if (chosen.length === 0 || busy.current) return;
      busy.current = true;
      setAttaching(true);
      try {
        const read = await attachmentsRead(id, chosen, attachedFiles.current);
        setAttachments((now) => ({ images: [...now.images, ...read.images], files: [...now.files, ...read.files] }));
        setError('');
      } catch (error) {
        setError(errorText(error));
      } finally {
        busy.current = false;
        setAttaching(false);
      }
    },
    [id, setError],
  );

  const removeImage = (index: number) =>
    setAttachments((now) => ({ ...now, images: now.images.filter((_, at) => at !== index) }));
  const removeFile = (index: number) =>
    setAttachments((now) => ({ ...now, files: now.files.filter((_, at) => at !== index) }));
  const clear = () => setAttachments(NONE);

  return { attachments, attaching, attach, removeImage, removeFile, clear };
}
