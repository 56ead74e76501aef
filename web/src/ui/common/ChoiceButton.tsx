// One choice of a radio group drawn as a button; the chosen one is marked.
import type { ButtonHTMLAttributes } from 'react';

type Props = { chosen: boolean } & ButtonHTMLAttributes<HTMLButtonElement>;

export function ChoiceButton({ chosen, className, ...rest }: Props) {
  return <button type="button" role="radio" aria-checked={chosen} className={`${className}${chosen ? ' chosen' : ''}`} {...rest} />;
}
