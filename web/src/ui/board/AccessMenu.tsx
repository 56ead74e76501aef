// "Acesso dos agentes": which agent instances of the workspace get the board
// tools, and which of them record their tasks on it.
import { Users } from 'lucide-react';
import { useCallback, useRef, useState } from 'react';
import { accessWith, recordWith } from '../../core/board/board_view';
import { toolInfo } from '../../core/constants';
import { instanceAvatar } from '../../core/instance/avatar';
import type { BoardAccess, InstanceNode } from '../../core/model/types';
import { AvatarView } from '../avatar/AvatarView';
import { useOutsidePress } from '../common/use_outside_press';

interface Props {
  access: BoardAccess | undefined;
  instances: InstanceNode[];
  store: (access: BoardAccess) => void;
}

export function AccessMenu({ access, instances, store }: Props) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(root, open, close, true);
  const linked = (id: string) => access?.links.includes(id) ?? false;
  const count = instances.filter((node) => linked(node.id)).length;

  return (
    <div className="board-access" ref={root}>
      <button type="button" className="btn-secondary" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Users size={14} aria-hidden />
        Acesso dos agentes
        <span className="badge" aria-label={`${count} com acesso`}>
          {count}
        </span>
      </button>
      {open && (
        <div className="menu board-access-menu" role="group" aria-label="Acesso ao quadro">
          <div className="menu-title">Acesso ao quadro</div>
          <p className="muted">
            {count} de {instances.length} com acesso
          </p>
          {instances.length === 0 ? (
            <p className="muted">Nenhuma instância de agente neste workspace.</p>
          ) : (
            instances.map(({ id, data }) => (
              <div key={id} className="board-access-row">
                <label className="board-access-agent">
                  <AvatarView avatar={instanceAvatar(id, data.avatar)} tool={data.tool} size={22} />
                  <span className="board-access-name">
                    {data.name}
                    <span className="muted">{toolInfo(data.tool)?.label ?? data.tool}</span>
                  </span>
                  <input
                    type="checkbox"
                    role="switch"
                    className="switch"
                    aria-label={`Acesso de ${data.name}`}
                    checked={linked(id)}
                    onChange={(event) => store(accessWith(access, id, event.target.checked))}
                  />
                </label>
                {linked(id) && (
                  <label className="board-access-record">
                    <input
                      type="checkbox"
                      checked={access?.record?.includes(id) ?? false}
                      onChange={(event) => store(recordWith(access, id, event.target.checked))}
                    />
                    Registrar tarefas no quadro
                  </label>
                )}
              </div>
            ))
          )}
          <p className="muted board-access-note">
            Só quem tem acesso recebe as ferramentas do quadro. Com &quot;Registrar tarefas&quot;, o agente cria um card para cada tarefa
            que você pedir, mas não para perguntas.
          </p>
        </div>
      )}
    </div>
  );
}
