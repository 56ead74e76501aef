// The attachments waiting to go with the next task.
import { FileText, X } from 'lucide-react';
import type { Attachments } from '../../core/composer/attachments';

interface Props {
  attachments: Attachments;
  onRemoveImage: (index: number) => void;
  onRemoveFile: (index: number) => void;
}

export function ComposerAttachments({ attachments, onRemoveImage, onRemoveFile }: Props) {
  const { images, files } = attachments;
  if (images.length === 0 && files.length === 0) return null;
  return (
    <div className="composer-attachments">
      {images.map((image, index) => (
        <span key={`image-${index}`} className="attachment-chip">
          <img src={`data:${image.mediaType};base64,${image.data}`} alt="" />
          <span className="attachment-name">{image.name}</span>
          <button type="button" className="icon-button" aria-label={`Remover imagem ${image.name}`} onClick={() => onRemoveImage(index)}>
            <X size={12} aria-hidden />
          </button>
        </span>
      ))}
      {files.map((file, index) => (
        <span key={`file-${index}`} className="attachment-chip" title={file.name}>
          <FileText size={14} aria-hidden />
          <span className="attachment-name">{file.name}</span>
          <button type="button" className="icon-button" aria-label={`Remover arquivo ${file.name}`} onClick={() => onRemoveFile(index)}>
            <X size={12} aria-hidden />
          </button>
        </span>
      ))}
    </div>
  );
}
