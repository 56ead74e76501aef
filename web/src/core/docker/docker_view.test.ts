import { describe, expect, it } from 'vitest';
import type { DockerCard } from '../model/types';
import { dockerSubtitle, dockerTitle, failedStatus, offeredActions, outputHeading } from './docker_view';
import { liveLogCard } from './live_log';

const card = (patch: Partial<DockerCard> = {}): DockerCard => ({
  id: 'd1',
  position: { x: 10, y: 20 },
  links: ['a'],
  name: '',
  compose: '',
  image: '',
  description: '',
  cwd: '/srv/loja',
  write: false,
  ...patch,
});

describe('Docker card view', () => {
  it('offers only build and push without compose', () => {
    expect(offeredActions(false).map((a) => a.label)).toEqual(['Build', 'Push']);
    expect(offeredActions(true).map((a) => a.action)).toEqual(['up', 'stop', 'restart', 'build', 'push', 'logs', 'down']);
  });

  it('names the card and what it follows', () => {
    expect(dockerTitle(card())).toBe('loja');
    expect(dockerTitle(card({ name: ' API ' }))).toBe('API');
    expect(dockerTitle(card({ cwd: '' }))).toBe('Docker');
    // The panel's title is the node's, unless the card has neither name nor folder.
    expect(dockerTitle(card(), 'Sem nome')).toBe('loja');
    expect(dockerTitle(card({ cwd: ' ' }), 'Sem nome')).toBe('Sem nome');
    expect(dockerSubtitle(card(), { ...failedStatus('x'), compose: '/srv/loja/compose.yaml' })).toBe('compose.yaml');
    expect(dockerSubtitle(card({ image: 'app:1' }), null)).toBe('app:1');
    expect(dockerSubtitle(card({ cwd: '' }), null)).toBe('Escolha a pasta');
  });

  it('shows the output time with one decimal', () => {
    expect(outputHeading({ ok: true, output: '', ms: 1234, action: 'push' })).toBe('Push concluído · 1.2 s');
    expect(outputHeading({ ok: false, output: 'x', ms: 0, action: 'build' })).toBe('Build falhou');
  });

  it('makes the live log card below the Docker card, quoting a service with a blank', () => {
    const log = liveLogCard(card({ name: 'Loja' }), '/srv/loja/compose.yaml', 'meu web', 'l1');
    expect(log).toMatchObject({
      id: 'l1',
      position: { x: 10, y: 280 },
      name: 'Loja · meu web',
      source: 'command',
      command: 'docker compose -f /srv/loja/compose.yaml logs -f --tail 200 "meu web"',
      cwd: '/srv/loja',
      notify: true,
      links: ['a'],
      description: 'Logs do compose de Loja.',
    });
    expect(liveLogCard(card(), 'c.yml', '', 'l2').description).toBe('Logs do compose de /srv/loja.');
  });
});
