import { expect, it, vi } from 'vitest';
import { testBoard } from '../testing/board_fixture';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { search_boards_fetch } = await import('./search_boards');

it('asks for every board at once and keeps only the boards that came back', async () => {
  bridge.fake.reset();
  const answers = { w1: bridge.deferred(), w2: bridge.deferred(), w3: bridge.deferred() };
  bridge.fake.answer = ({ args }) => answers[args.workspace as keyof typeof answers].promise;
  const fetching = search_boards_fetch(['w1', 'w2', 'w3']);
  expect(bridge.fake.calls).toEqual(['w1', 'w2', 'w3'].map((workspace) => ({ cmd: 'board_find', args: { workspace } })));
  const board = testBoard({ todo: ['a'] });
  answers.w3.resolve(board);
  answers.w2.reject(new Error('Sem conexão.'));
  answers.w1.resolve(null);
  expect(await fetching).toEqual({ w3: board });
});
