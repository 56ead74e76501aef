import { describe, expect, it } from 'vitest';
import { withPrompt } from './composer_draft';

describe('withPrompt', () => {
  it.each([
    { name: 'an empty draft takes the prompt alone', text: '', joined: 'veja' },
    { name: 'a blank draft takes the prompt alone', text: ' \n\t', joined: 'veja' },
    { name: 'a blank line follows the text', text: 'revise', joined: 'revise\n\nveja' },
    { name: 'trailing white space is dropped first', text: 'revise  \n\n\n', joined: 'revise\n\nveja' },
    { name: 'leading white space stays', text: '  revise', joined: '  revise\n\nveja' },
  ])('$name', ({ text, joined }) => {
    expect(withPrompt(text, 'veja')).toBe(joined);
  });
});
