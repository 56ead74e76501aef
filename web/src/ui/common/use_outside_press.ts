// Closes a pop-over on a pointer press outside it (caught before other
// handlers), and optionally when the window loses focus or is resized.
import { useEffect, type RefObject } from 'react';

export function useOutsidePress(
  ref: RefObject<HTMLElement | null>,
  open: boolean,
  close: () => void,
  alsoOnBlurAndResize = false,
): void {
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (ref.current && !ref.current.contains(event.target as Node)) close();
    };
    window.addEventListener('pointerdown', onPress, true);
    if (alsoOnBlurAndResize) {
      window.addEventListener('blur', close);
      window.addEventListener('resize', close);
    }
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('blur', close);
      window.removeEventListener('resize', close);
    };
  }, [ref, open, close, alsoOnBlurAndResize]);
}
