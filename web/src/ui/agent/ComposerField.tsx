// The composer's text area over a mirror that marks the leading slash command
// and every "@" reference. It grows with its text up to half the node's height.
import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject, type TextareaHTMLAttributes } from 'react';
import { fieldParts } from '../../core/composer/field_marks';

// The node's height while it has none, and the least limit of the growth.
const UNSIZED_NODE_HEIGHT = 600;
const MIN_LIMIT = 80;

type Props = Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'value'> & {
  value: string;
  field: RefObject<HTMLTextAreaElement | null>;
};

export function ComposerField({ value, field, ...rest }: Props) {
  const mirror = useRef<HTMLDivElement>(null);
  const parts = fieldParts(value);
  const marked = parts.some((part) => part.marked);

  const grow = useCallback(() => {
    const area = field.current;
    if (!area) return;
    const node = area.closest('.terminal-card')?.clientHeight || UNSIZED_NODE_HEIGHT;
    const limit = Math.max(MIN_LIMIT, node / 2);
    area.style.height = 'auto';
    area.style.height = `${Math.min(area.scrollHeight, limit)}px`;
    area.style.overflowY = area.scrollHeight > limit ? 'auto' : 'hidden';
  }, [field]);

  useLayoutEffect(grow, [value, grow]);
  useEffect(() => {
    const card = field.current?.closest('.terminal-card');
    if (!card) return;
    const observer = new ResizeObserver(grow);
    observer.observe(card);
    return () => observer.disconnect();
  }, [field, grow]);

  return (
    <div className="composer-field-wrap">
      <div ref={mirror} className="composer-mirror" aria-hidden>
        {parts.map((part, index) => (part.marked ? <mark key={index}>{part.text}</mark> : <span key={index}>{part.text}</span>))}
        {'\n'}
      </div>
      <textarea
        {...rest}
        ref={field}
        rows={2}
        value={value}
        className={`agent-composer-field${marked ? ' has-command' : ''}`}
        onScroll={(event) => {
          if (mirror.current) mirror.current.scrollTop = event.currentTarget.scrollTop;
        }}
      />
    </div>
  );
}
