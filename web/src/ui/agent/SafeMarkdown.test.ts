import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { SafeMarkdown } from './SafeMarkdown';

const html = (text: string) => renderToStaticMarkup(createElement(SafeMarkdown, { text }));

describe('SafeMarkdown', () => {
  it.each([
    { name: 'raw HTML is skipped', text: 'a <script>alert(1)</script><b onclick="x">b</b>', present: ['a '], absent: ['<script', '<b', 'onclick'] },
    { name: 'an HTML block is skipped', text: '<div><img src=x onerror=alert(1)></div>', present: [], absent: ['<img', 'onerror', '<div>'] },
    {
      name: 'a web link opens outside without a referrer',
      text: '[site](https://example.com)',
      present: ['href="https://example.com"', 'target="_blank"', 'rel="noopener noreferrer"'],
      absent: [],
    },
    { name: 'a mail link is kept', text: '[mail](mailto:a@b.c)', present: ['href="mailto:a@b.c"'], absent: [] },
    { name: 'a script link loses its address', text: '[x](javascript:alert(1))', present: ['<span>x</span>'], absent: ['javascript', 'href'] },
    { name: 'a relative link loses its address', text: '[x](/etc/passwd)', present: ['<span>x</span>'], absent: ['href'] },
    { name: 'images become text', text: '![foto](https://e.com/a.png)', present: ['[imagem na resposta]'], absent: ['<img'] },
    { name: 'tables render', text: '| a | b |\n|---|---|\n| 1 | 2 |', present: ['<table>', '<td>1</td>'], absent: [] },
    { name: 'bare addresses become links', text: 'veja https://example.com', present: ['href="https://example.com"'], absent: [] },
  ])('$name', ({ text, present, absent }) => {
    const rendered = html(text);
    for (const part of present) expect(rendered).toContain(part);
    for (const part of absent) expect(rendered).not.toContain(part);
  });

  it('images become the text it is given', () => {
    const rendered = renderToStaticMarkup(createElement(SafeMarkdown, { text: '![foto](https://e.com/a.png)', imageText: '[imagem]' }));
    expect(rendered).toContain('>[imagem]<');
  });
});
