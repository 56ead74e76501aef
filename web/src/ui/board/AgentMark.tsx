// An agent's avatar on the board, named in its tooltip.
import { instanceAvatar } from '../../core/instance/avatar';
import type { InstanceNode } from '../../core/model/types';
import { AvatarView } from '../avatar/AvatarView';

export function AgentMark({ id, instances, title, size = 18 }: { id: string; instances: InstanceNode[]; title: string; size?: number }) {
  const instance = instances.find((node) => node.id === id);
  return (
    <span className="board-agent" title={title}>
      <AvatarView avatar={instanceAvatar(id, instance?.data.avatar)} tool={instance?.data.tool} size={size} title={title} />
    </span>
  );
}
