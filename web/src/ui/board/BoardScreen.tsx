// The board screen: the active workspace's kanban board in place of the
// canvas. Every edit goes to the back end as one action; what is shown is
// always the board the back end last gave.
import { Plus } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { agentInstances } from '../../core/board/board_view';
import { columnCards, type Card } from '../../core/board/types';
import { isShell, offline } from '../../core/commands/bridge';
import type { BoardAccess, Workspace } from '../../core/model/types';
import { showToast } from '../../core/notifications/toasts';
import { activeWorkspace, updateWorkspace } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';
import { AccessMenu } from './AccessMenu';
import { BoardColumn } from './BoardColumn';
import { CardModal } from './CardModal';
import { ColumnNameField } from './ColumnNameField';
import { DeleteColumnDialog } from './DeleteColumnDialog';
import { useBoard } from './use_board';
import { useBoardDrag } from './use_board_drag';

// The shell's board view: one screen per workspace, made anew when the workspace changes.
export function BoardView() {
  const store = useAppStore();
  const workspace = useApp(activeWorkspace);
  const openCard = useApp((state) => state.boardCard);
  const notify = useCallback((text: string) => showToast(store, text, 'error'), [store]);
  const tell = useCallback((text: string) => showToast(store, text, 'warning'), [store]);
  if (!isShell())
    return (
      <section className="board-screen" aria-label="Quadro">
        <p className="muted board-message">O quadro está disponível no app.</p>
      </section>
    );
  return (
    <BoardScreen
      key={workspace.id}
      workspace={workspace}
      notify={notify}
      tell={tell}
      storeAccess={(access) => updateWorkspace(store, workspace.id, (entry) => ({ ...entry, board: access }))}
      openCard={openCard}
      onCardOpened={() => store.setState({ boardCard: null })}
    />
  );
}

interface Props {
  workspace: Workspace;
  notify: (text: string) => void;
  tell: (text: string) => void;
  storeAccess: (access: BoardAccess) => void;
  openCard: string | null;
  onCardOpened: () => void;
}

function BoardScreen({ workspace, notify, tell, storeAccess, openCard, onCardOpened }: Props) {
  const { board, error, act } = useBoard(workspace.id, notify, tell);
  const drag = useBoardDrag(board, act);
  const [selected, setSelected] = useState<string | null>(null);
  const [addingColumn, setAddingColumn] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);
  const instances = agentInstances(workspace);

  useEffect(() => {
    if (!openCard || !board?.cards.some((card) => card.id === openCard)) return;
    setSelected(openCard);
    onCardOpened();
  }, [openCard, board, onCardOpened]);

  const card = board?.cards.find((entry) => entry.id === selected);
  // The open card as last shown, and one this page is deleting: the dialog of
  // a card another page deleted says so as it closes.
  const shown = useRef<Card>(undefined);
  const deletedHere = useRef<string>(undefined);
  useEffect(() => {
    if (card) shown.current = card;
    if (card || !board || !selected) return;
    if (deletedHere.current !== selected && shown.current?.id === selected)
      tell(`Outra página apagou o card “${shown.current.title}” do quadro; o diálogo aberto nele foi fechado sem salvar.`);
    setSelected(null);
  }, [card, board, selected, tell]);
  const deleteCard = async (id: string) => {
    deletedHere.current = id;
    const deleted = await act({ type: 'deleteCard', card: id });
    // One whose answer the lost connection took may have been done.
    if (!deleted && !offline()) deletedHere.current = undefined;
    return deleted;
  };
  const doomed = board?.columns.find((column) => column.id === deleting);
  const deleteColumn = (column: string) => {
    if (board && columnCards(board, column).length > 0) setDeleting(column);
    else void act({ type: 'deleteColumn', column });
  };
  const addColumn = async (text: string) => {
    const name = text.trim();
    if (!name) {
      setAddingColumn(false);
      return true;
    }
    const added = await act({ type: 'addColumn', name });
    if (added) setAddingColumn(false);
    return added;
  };

  return (
    <section className="board-screen" aria-label="Quadro">
      <header className="board-heading">
        <div>
          <span className="eyebrow">Quadro de tarefas</span>
          <h1>{workspace.name}</h1>
        </div>
        <div className="board-actions">
          <AccessMenu access={workspace.board} instances={instances} store={storeAccess} />
          <button type="button" className="btn-secondary" onClick={() => setAddingColumn(true)}>
            <Plus size={14} aria-hidden />
            Nova coluna
          </button>
        </div>
      </header>
      {error ? (
        <p className="board-message board-error">{error}</p>
      ) : (
        <div className="board-columns" aria-busy={!board}>
          {board?.columns.map((column, index) => (
            <BoardColumn
              key={column.id}
              column={column}
              index={index}
              cards={columnCards(board, column.id)}
              only={board.columns.length === 1}
              instances={instances}
              drag={drag}
              act={act}
              onOpenCard={setSelected}
              onDelete={() => deleteColumn(column.id)}
            />
          ))}
          {board && addingColumn && (
            <div className="board-column board-new-column">
              <ColumnNameField initial="" label="Nome da nova coluna" placeholder="Nome da coluna" commit={addColumn} cancel={() => setAddingColumn(false)} />
            </div>
          )}
        </div>
      )}
      {board && card && (
        <CardModal
          card={card}
          columnName={board.columns.find((column) => column.id === card.column)?.name ?? ''}
          instances={instances}
          act={act}
          onDelete={() => deleteCard(card.id)}
          onClose={() => setSelected(null)}
        />
      )}
      {board && doomed && (
        <DeleteColumnDialog
          column={doomed}
          others={board.columns.filter((column) => column.id !== doomed.id)}
          cards={columnCards(board, doomed.id).length}
          act={act}
          onClose={() => setDeleting(null)}
        />
      )}
    </section>
  );
}
